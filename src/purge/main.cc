// agenda-purge: marks the agenda entries flagged "**********" as deleted.
// Only command_process.cc creates the real platform parts; the run itself
// is RunPurge, which tests drive with doubles.

#include "purge/command_line.h"
#include "purge/command_process.h"
#include "purge/purge_run.h"

#ifdef _WIN32
// Built with -municode: the arguments in UTF-16, as Windows keeps them.
int wmain(int argc, wchar_t** argv) {
#else
int main(int argc, char** argv) {
#endif
  agenda::CommandLine command;
  agenda::CommandProgram purge;
  purge.texts = {&agenda::HelpText, [] { return agenda::VersionText(); },
                 [](const agenda::CommandLine& line) { return agenda::UsageErrorText(line); }};
  purge.parse = [&](int count, const char* const* args,
                    const char* variable) -> const agenda::CommandLine& {
    command = agenda::ParseCommandLine(count, args, variable);
    return command;
  };
  purge.run = [](agenda::PurgeEnvironment& env, agenda::CommandAction action) {
    return action == agenda::CommandAction::kPreview ? agenda::RunPreview(env)
                                                     : agenda::RunPurge(env);
  };
  purge.progress = true;
  return agenda::RunCommandProgram(argc, argv, purge);
}
