#pragma once
// The checks an update package passes before anything of it is run: its detached Ed25519 signature over
// the whole file, then its archive, refused whole when any entry would land outside the folder it is
// unpacked into. Free of Qt; safe on any thread.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace dorv {

// A failure of the update flow: `code` 0 for an error of the system or the network, else the flow's own
// code (1 incomplete download, 2 no application, 3 no permission, 4 signature, 5 hostile entry, 6 a
// package of another version).
struct UpdateError {
    int code = 0;
    std::string message;
};

namespace UpdatePackage {

inline constexpr int signatureCode = 4;
inline constexpr int outsideCode = 5;
inline constexpr const char *signatureText = "A assinatura do pacote de atualização não confere.";
inline constexpr const char *outsideText = "O pacote de atualização tem um arquivo fora da pasta do aplicativo.";
inline constexpr int versionCode = 6;
inline constexpr int tooLargeCode = outsideCode;
inline constexpr const char *tooLargeText = "O pacote de atualização é grande demais.";
// What one package may hold: entries, bytes unpacked, and links followed from one link.
inline constexpr std::size_t maxEntries = 100'000;
inline constexpr std::int64_t maxBytes = std::int64_t(4) << 30;
inline constexpr int maxLinksFollowed = 40;

// Checks the 64-byte signature in the file `signaturePath` over the whole file at `path` with the public
// key given as 64 hex digits (its 32 raw bytes). The package is mapped read-only, never copied.
std::optional<UpdateError> verify(const std::string &path, const std::string &signaturePath,
                                  const std::string &publicKeyHex);

// Unpacks the gzip tar at `path` into the existing folder `into`. A first pass reads every entry and
// refuses the whole package, before anything is written, for an absolute path, a "..", a link that is
// absolute or leads out of its top folder (every link on its way followed), an entry below a link, a
// hard link to anything but a file of the same top folder, a device, a FIFO or a socket, and for more
// than the limits above. Set-user and set-group bits and write
// permission for group and others are dropped; owners are not restored.
std::optional<UpdateError> unpack(const std::string &path, const std::string &into);

} // namespace UpdatePackage

} // namespace dorv
