#include "DorvCore/sync/SyncAuth.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <array>
#include <stdexcept>

namespace dorv::SyncAuth {

namespace {

std::string base64(const unsigned char *bytes, std::size_t count) {
    std::string text(4 * ((count + 2) / 3), '\0');
    int written = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(text.data()), bytes, int(count));
    text.resize(std::size_t(written));
    return text;
}

bool base64Character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

} // namespace

std::string newNonce() {
    std::array<unsigned char, 16> bytes{};
    if (RAND_bytes(bytes.data(), int(bytes.size())) != 1)
        throw std::runtime_error("sem fonte de números aleatórios");
    return base64(bytes.data(), bytes.size());
}

bool validNonce(std::string_view nonce) {
    // 16 bytes are 22 Base64 digits and two padding signs; the last digit carries 4 unused bits, which
    // must be zero for the text to be the one encoding of its bytes.
    if (nonce.size() != 24 || nonce[22] != '=' || nonce[23] != '=')
        return false;
    for (std::size_t i = 0; i < 22; ++i)
        if (!base64Character(nonce[i]))
            return false;
    static constexpr std::string_view lastDigits = "AQgw";
    return lastDigits.find(nonce[21]) != std::string_view::npos;
}

std::string proof(std::string_view pin, std::string_view nonceA, std::string_view nonceB, const Uuid &sender,
                  const Uuid &receiver) {
    std::string keyText;
    keyText.append(label).append("|").append(pin);
    unsigned char key[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char *>(keyText.data()), keyText.size(), key);

    // Byte order of the UTF-8 texts; for Base64 nonces (ASCII) that is the character order.
    std::string_view first = nonceA <= nonceB ? nonceA : nonceB;
    std::string_view second = nonceA <= nonceB ? nonceB : nonceA;
    std::string message;
    message.append(label).append("|").append(first).append("|").append(second).append("|");
    message.append(sender.toString()).append("|").append(receiver.toString());

    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int macLength = 0;
    HMAC(EVP_sha256(), key, int(sizeof key), reinterpret_cast<const unsigned char *>(message.data()), message.size(),
         mac, &macLength);
    OPENSSL_cleanse(key, sizeof key);
    OPENSSL_cleanse(keyText.data(), keyText.size());
    return base64(mac, macLength);
}

bool matches(std::string_view expected, std::string_view received) {
    if (expected.size() != received.size() || expected.empty())
        return false;
    return CRYPTO_memcmp(expected.data(), received.data(), expected.size()) == 0;
}

} // namespace dorv::SyncAuth
