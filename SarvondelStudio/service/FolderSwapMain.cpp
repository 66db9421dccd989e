// sarvondel-swap: the update script's one step that a shell cannot take. Given two folders of one parent
// (the complete new copy, then the program's folder), it flushes their file system, exchanges their names
// in one rename, so that the program's name holds either the old or the new folder whole at every moment,
// and flushes the parent. Every running program holds its folder with a shared lock from its start; the
// rename is made only under the exclusive lock of the program's folder, so no window can start from that
// folder in between and go on running from the old version once it is removed. Exit 0 when the names
// were exchanged; 3 when a program still holds its folder; else 1; with the reason on stderr and nothing
// changed unless 0. Only libc: it runs while the program's folder is being replaced.
//
// The test suite may stop it where it flushes or where it exchanges (DORV_SWAP_STOP_AT).
#include "SarvondelStudio/service/SystemReason.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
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

void stopHereForTests(const char *step) {
    const char *at = std::getenv("DORV_SWAP_STOP_AT");
    if (at && std::string(at) == step)
        std::raise(SIGSTOP);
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
    stopHereForTests("flush");
    if (::syncfs(parent) != 0)
        return fail("não foi possível gravar a nova versão no disco", errno);
    stopHereForTests("exchange");
    // The last look for other windows, right before the exchange and held through it: a program that
    // started from the folder holds it shared; one that starts now waits until the names are exchanged.
    int program = ::open(second.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (program < 0)
        return fail("não foi possível trocar a pasta do aplicativo", errno);
    int locked;
    do
        locked = ::flock(program, LOCK_EX | LOCK_NB);
    while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        if (errno == EWOULDBLOCK) {
            std::fprintf(stderr, "outra janela do aplicativo está aberta\n");
            return 3;
        }
        return fail("não foi possível trocar a pasta do aplicativo", errno);
    }
    if (::renameat2(AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(), RENAME_EXCHANGE) != 0) {
        int error = errno;
        if (error == EINVAL || error == ENOSYS)
            return fail("o sistema de arquivos não permite trocar a pasta do aplicativo de uma vez", error);
        return fail("não foi possível trocar a pasta do aplicativo", error);
    }
    // A program that starts from here on finds its folder under the name it started by: the new one.
    ::close(program);
    // The exchange itself is durable once the parent folder is.
    ::fsync(parent);
    ::close(parent);
    return 0;
}
