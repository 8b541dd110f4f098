// agenda-recall: takes the deletion marks of the records named back.
// Only purge/command_process.cc creates the real platform parts; the run
// itself is RunRecall, which tests drive with doubles.

#include "purge/command_line.h"
#include "purge/command_process.h"
#include "recall/recall_command_line.h"
#include "recall/recall_run.h"

#ifdef _WIN32
// Built with -municode: the arguments in UTF-16, as Windows keeps them.
int wmain(int argc, wchar_t** argv) {
#else
int main(int argc, char** argv) {
#endif
  agenda::RecallCommand command;
  agenda::CommandProgram recall;
  recall.name = agenda::kRecallProgramName;
  recall.texts = {&agenda::RecallHelpText,
                  [] { return agenda::VersionText(agenda::kRecallProgramName); },
                  &agenda::RecallUsageErrorText};
  recall.parse = [&](int count, const char* const* args,
                     const char* variable) -> const agenda::CommandLine& {
    command = agenda::ParseRecallCommandLine(count, args, variable);
    return command.line;
  };
  recall.run = [&](agenda::PurgeEnvironment& env, agenda::CommandAction action) {
    return action == agenda::CommandAction::kPreview
               ? agenda::RunRecallPreview(env, command.records)
               : agenda::RunRecall(env, command.records);
  };
  // The walk's progress line is the purge's: a recall's records are few.
  recall.progress = false;
  return agenda::RunCommandProgram(argc, argv, recall);
}
