#include "table/engine_context.h"

#include "platform/dos_services.h"

namespace agenda {

void StartTableEngine(EngineContext* context) {
  context->FileOpenMode = kOpenReadWriteDenyNone;
  context->DefaultDirectory.Clear();
}

}  // namespace agenda
