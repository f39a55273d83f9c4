// zarn: messages between agent sessions on one machine, through perches on disk.
#include "zarn/cli.hpp"
#include "zarn/file_store.hpp"
#include "zarn/os.hpp"
#include "zarn/standard_console.hpp"

int main(int argc, char** argv) {
  zarn::os::prepare_standard_streams();
  zarn::os::report_failed_writes_as_errors();
  zarn::StandardConsole console;
  const zarn::StoreMaker file_store = [](const std::filesystem::path& zarnery) {
    return std::make_unique<zarn::FileStore>(zarnery);
  };
  return zarn::run_command_line(console, file_store, zarn::Decisions{},
                                zarn::os::arguments(argc, argv));
}
