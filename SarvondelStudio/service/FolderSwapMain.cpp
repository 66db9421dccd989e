// sarvondel-swap: the update script's one step that a shell cannot take. Given two folders of one parent
// (the program's folder and its complete new copy), it flushes their file system, exchanges their names in
// one rename, so that the program's name holds either the old or the new folder whole at every moment,
// and flushes the parent. Exit 0 when the names were exchanged; else 1 with the reason on stderr and
// nothing changed. Only libc: it runs while the program's folder is being replaced.
#include "SarvondelStudio/service/SystemReason.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

int fail(const std::string &what, int error) {
    std::fprintf(stderr, "%s (%s)\n", what.c_str(), dorv::systemReason(error).c_str());
    return 1;
}

std::string parentOf(const std::string &path) {
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "uso: sarvondel-swap <pasta> <pasta da mesma pasta-mãe>\n");
        return 2;
    }
    const std::string first = argv[1], second = argv[2];
    if (parentOf(first) != parentOf(second)) {
        std::fprintf(stderr, "as duas pastas não estão na mesma pasta-mãe\n");
        return 2;
    }
    int parent = ::open(parentOf(first).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0)
        return fail("não foi possível abrir a pasta do aplicativo", errno);
    // Whatever the copy left in the page cache reaches the disk before the new folder gets the name.
    if (::syncfs(parent) != 0)
        return fail("não foi possível gravar a nova versão no disco", errno);
    if (::renameat2(AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(), RENAME_EXCHANGE) != 0) {
        int error = errno;
        if (error == EINVAL || error == ENOSYS)
            return fail("o sistema de arquivos não permite trocar a pasta do aplicativo de uma vez", error);
        return fail("não foi possível trocar a pasta do aplicativo", error);
    }
    // The exchange itself is durable once the parent folder is.
    ::fsync(parent);
    ::close(parent);
    return 0;
}
