// reelkit-cli: the identification report on standard output.
#include <cstdio>

#include "front/driver.h"
#include "model/codec_db.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
    // On Windows the arguments as UTF-8, so that a name in any language opens.
    argv = console_arguments(argc, argv, &argc);
    // Argument 0 is the executable's own full path, so that the codec
    // database is found beside the program however it was started.
    const char* self = own_executable_path();
    if (argc > 0 && self[0]) argv[0] = const_cast<char*>(self);
    // The database does not change during a run: each of its blocks is read
    // once, however many codecs the files name.
    share_codec_database_reads();
    return identify_and_report(argc, argv, stdout);
}
