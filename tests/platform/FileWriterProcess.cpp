// A second process for the file tests: it writes through the same code as the plug-in
// and can be made to die or stop in the middle of a write.
//
//   FileWriterProcess atomic <path> <bytes> <file size limit> kill|stop
//       writes <bytes> bytes with writeFileAtomically; past the size limit the kernel
//       kills it (kill) or it stops itself until continued, then fails (stop)
//   FileWriterProcess registry <key> <name prefix> <count> [file size limit]
//       sets <count> values named <prefix>0, <prefix>1, ... under the key
//
// Exit status 0 when every write succeeded, 1 when one failed, 2 for bad arguments.

#include "platform/FileUtil.h"
#include "platform/RegistryStore.h"

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/resource.h>

namespace
{
    void limitFileSize (const char* bytes)
    {
        const rlimit noCore { 0, 0 };
        ::setrlimit (RLIMIT_CORE, &noCore);

        const auto limit = static_cast<rlim_t> (std::strtoull (bytes, nullptr, 10));
        const rlimit size { limit, limit };
        ::setrlimit (RLIMIT_FSIZE, &size);
    }

    void stopHere (int) { ::raise (SIGSTOP); }
} // namespace

int main (int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";

    if (mode == "atomic" && argc == 6)
    {
        const std::string data (std::strtoull (argv[3], nullptr, 10), 'x');
        limitFileSize (argv[4]);
        if (std::string (argv[5]) == "stop")
            std::signal (SIGXFSZ, stopHere);

        std::string error;
        return velta::writeFileAtomically (argv[2], data, error) ? 0 : 1;
    }

    if (mode == "registry" && (argc == 5 || argc == 6))
    {
        if (argc == 6)
            limitFileSize (argv[5]);

        velta::RegistryStore store (argv[2]);
        const int count = std::atoi (argv[4]);
        for (int i = 0; i < count; ++i)
            if (! store.setString (argv[3] + std::to_string (i), "value " + std::to_string (i)))
                return 1;
        return 0;
    }

    return 2;
}
