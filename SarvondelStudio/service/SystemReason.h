#pragma once
// The operator's words for a system error number (met while replacing the program's folder, opening the
// program's claim or making its socket), in place of the system's own text, which follows the locale of the
// session and is English in most. Only libc and the standard library: the folder swap helper uses it too.
#include <cerrno>
#include <string>

namespace dorv {

// A short Portuguese cause for `error` (an errno value); an unknown one is named by its number.
inline std::string systemReason(int error) {
    switch (error) {
    case EINVAL:
        return "argumento inválido";
    case ENOSYS:
        return "função não disponível neste sistema";
    case EXDEV:
        return "as pastas estão em sistemas de arquivos diferentes";
    case EACCES:
        return "permissão negada";
    case EPERM:
        return "operação não permitida";
    case EROFS:
        return "sistema de arquivos somente para leitura";
    case ENOSPC:
        return "o disco está cheio";
    case EDQUOT:
        return "a cota de disco acabou";
    case EBUSY:
        return "a pasta está em uso pelo sistema";
    case ENOENT:
        return "a pasta não existe";
    case ENOTDIR:
        return "um dos caminhos não é uma pasta";
    case EIO:
        return "erro de leitura ou gravação no disco";
    case EISDIR:
        return "o caminho é uma pasta";
    case EEXIST:
        return "já existe um arquivo com esse nome";
    case ENAMETOOLONG:
        return "o caminho é longo demais";
    case ELOOP:
        return "o caminho é um link simbólico ou passa por links demais";
    case EMFILE:
        return "o programa já abriu arquivos demais";
    case ENFILE:
        return "o sistema já abriu arquivos demais";
    case ENOMEM:
        return "falta memória";
    case ETXTBSY:
        return "o arquivo está em uso";
    case EADDRINUSE:
        return "o endereço já está em uso";
    case ENOTSOCK:
        return "o caminho não é um canal de comunicação";
    case ECONNREFUSED:
        return "a conexão foi recusada";
    default:
        return "erro do sistema número " + std::to_string(error);
    }
}

} // namespace dorv
