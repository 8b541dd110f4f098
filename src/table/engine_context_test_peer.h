#ifndef AGENDA_TABLE_ENGINE_CONTEXT_TEST_PEER_H_
#define AGENDA_TABLE_ENGINE_CONTEXT_TEST_PEER_H_

#include <string_view>

#include "table/engine_context.h"

namespace agenda {

// Sets the state of an EngineContext that nothing in the program sets, for
// tests that must show what the engine makes of it.
class EngineContextTestPeer {
 public:
  static void SetDefaultDirectory(EngineContext& context, std::string_view directory) {
    context.default_directory_.Assign(directory);
  }
  // Ends the report object before the context ends (the program keeps it to
  // the end of the run).
  static void RemoveErrorObject(EngineContext& context) { context.error_object_.reset(); }
};

}  // namespace agenda

#endif  // AGENDA_TABLE_ENGINE_CONTEXT_TEST_PEER_H_
