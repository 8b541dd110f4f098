/*
 * Changes the context's settings for opening files; one start-up call resets them.
 */
#include "table/engine_context.h"

#include "platform/dos_services.h"

namespace agenda {

void StartTableEngine(EngineContext* context) {
  context->file_open_mode_ = kOpenReadWriteDenyNone;
  context->default_directory_.Clear();
}

// Call after StartTableEngine, which would set read and write again.
void EngineContext::OpenFilesForReadingOnly() { file_open_mode_ = kOpenReadDenyNone; }

}  // namespace agenda
