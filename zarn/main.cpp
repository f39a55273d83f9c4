// zarn: messages between agent sessions on one machine, through perches on disk.
#include "zarn/cli.hpp"
#include "zarn/os.hpp"
#include "zarn/real_world.hpp"

int main(int argc, char** argv) {
  zarn::os::prepare_standard_streams();
  zarn::os::report_failed_writes_as_errors();
  zarn::RealWorld world;
  return zarn::run_command_line(world, zarn::Decisions{}, zarn::os::arguments(argc, argv));
}
