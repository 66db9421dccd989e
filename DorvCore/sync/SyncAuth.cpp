/*
 * Implements the PIN proof on P-256 with OpenSSL. A shared Curve object, built on first use, holds
 * the group and the two blinding points derived from the label, and every share, key and proof
 * goes through it. An Exchange draws a secret, turns the PIN into a scalar and publishes secret ×
 * G plus that scalar times its own side's blinding point as a 44-character Base64 share. When the
 * peer's share arrives, proof unblinds it with the peer side's blinding point, multiplies by its
 * own secret, hashes the result with both shares and the PIN scalar into a key, and caches that
 * key for that peer share. keyedProof then HMACs the sorted nonces and the sender and receiver
 * ids, and matches compares a received proof with the expected one in constant time.
 */
#include "DorvCore/sync/SyncAuth.h"

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/obj_mac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <memory>
#include <stdexcept>

namespace dorv::SyncAuth {

namespace {

constexpr std::size_t pointBytes = 33; // a compressed point of P-256
// 33 bytes are exactly eleven groups of three, so their Base64 has 11 × 4 = 44 digits and no
// padding; decodePoint relies on this when it rejects any text containing '='.
constexpr std::size_t shareLength = 44;

std::string base64(const unsigned char *bytes, std::size_t count) {
    // Reserves room for every full or partial group of three bytes: 16 bytes give 4 × 6 = 24
    // characters and 33 give 44. The size is then trimmed to the count EVP_EncodeBlock reports.
    std::string text(4 * ((count + 2) / 3), '\0');
    int written = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(text.data()), bytes, int(count));
    text.resize(std::size_t(written));
    return text;
}

// This is the Base64 alphabet without '=', so padded text or any foreign character fails the
// checks that call it.
bool base64Character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

std::array<unsigned char, SHA256_DIGEST_LENGTH> sha256(const std::string &text) {
    std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
    SHA256(reinterpret_cast<const unsigned char *>(text.data()), text.size(), digest.data());
    return digest;
}

struct BnFree {
    void operator()(BIGNUM *value) const { BN_clear_free(value); }
};
struct PointFree {
    void operator()(EC_POINT *value) const { EC_POINT_clear_free(value); }
};
struct ContextFree {
    void operator()(BN_CTX *value) const { BN_CTX_free(value); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
using Point = std::unique_ptr<EC_POINT, PointFree>;
using Context = std::unique_ptr<BN_CTX, ContextFree>;

// Reads the bytes as a big-endian unsigned number. The result is null when OpenSSL cannot
// allocate, and callers check for that before use.
Bn bn(const unsigned char *bytes, std::size_t count) {
    return Bn(BN_bin2bn(bytes, int(count), nullptr));
}

// The curve and the two blinding points, made once. Nobody knows the discrete logarithm of a blinding
// point: each is the first point whose x coordinate is a SHA-256 of the label, its name and a counter.
struct Curve {
    EC_GROUP *group = nullptr;
    const BIGNUM *order = nullptr;
    EC_POINT *dialerBlind = nullptr;
    EC_POINT *acceptorBlind = nullptr;

    Curve() {
        group = EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1);
        if (!group)
            throw std::runtime_error("sem curva elíptica para a senha da sincronia");
        order = EC_GROUP_get0_order(group);
        dialerBlind = derived("M");
        acceptorBlind = derived("N");
    }

    EC_POINT *derived(std::string_view name) const {
        Context context(BN_CTX_new());
        // About half of all x values belong to a point, so the loop ends after a few counters. An
        // x at or above the field prime also fails and moves on to the next counter. The point
        // with the even y (bit 0) is taken.
        for (unsigned counter = 0;; ++counter) {
            const auto digest =
                sha256(std::string(label) + "|point|" + std::string(name) + "|" + std::to_string(counter));
            Bn x = bn(digest.data(), digest.size());
            EC_POINT *point = EC_POINT_new(group);
            if (point && x && EC_POINT_set_compressed_coordinates(group, point, x.get(), 0, context.get()) == 1)
                return point;
            // A failed coordinate leaves an entry in OpenSSL's error queue; clearing it keeps that
            // entry from being reported against a later, unrelated call.
            ERR_clear_error();
            EC_POINT_free(point);
        }
    }
};

const Curve &curve() {
    // A function-local static, so the first caller builds it and concurrent first callers wait for
    // it. If the constructor throws, the next call tries again.
    static const Curve shared;
    return shared;
}

Secret pinScalar(std::string_view pin) {
    std::string text;
    text.append(label).append("|pin|").append(pin);
    const auto digest = sha256(text);
    OPENSSL_cleanse(text.data(), text.size());
    Bn value = bn(digest.data(), digest.size());
    Context context(BN_CTX_new());
    // Reduces the 256-bit digest into [0, order) so the scalar fits the group. It is written back
    // as exactly 32 big-endian bytes, zero-padded at the front.
    BN_nnmod(value.get(), value.get(), curve().order, context.get());
    Secret scalar{};
    BN_bn2binpad(value.get(), scalar.data(), int(scalar.size()));
    return scalar;
}

std::string encodePoint(const EC_POINT *point, BN_CTX *context) {
    unsigned char bytes[pointBytes];
    // Any length other than 33 yields an empty text, which later makes derivedKey return nothing
    // for this side.
    if (EC_POINT_point2oct(curve().group, point, POINT_CONVERSION_COMPRESSED, bytes, sizeof bytes, context) !=
        pointBytes)
        return {};
    return base64(bytes, sizeof bytes);
}

Point decodePoint(std::string_view share, BN_CTX *context) {
    if (share.size() != shareLength)
        return nullptr;
    for (char c : share)
        if (!base64Character(c))
            return nullptr;
    // 44 digits without padding decode to exactly 33 bytes, so any other count from
    // EVP_DecodeBlock means a malformed share.
    unsigned char bytes[shareLength / 4 * 3];
    if (EVP_DecodeBlock(bytes, reinterpret_cast<const unsigned char *>(share.data()), int(share.size())) !=
        int(pointBytes))
        return nullptr;
    Point point(EC_POINT_new(curve().group));
    // Checks that the point lies on the curve; every such point but infinity is in the group.
    if (!point || EC_POINT_oct2point(curve().group, point.get(), bytes, pointBytes, context) != 1 ||
        EC_POINT_is_at_infinity(curve().group, point.get())) {
        ERR_clear_error();
        return nullptr;
    }
    return point;
}

const EC_POINT *blindOf(bool dialer) {
    return dialer ? curve().dialerBlind : curve().acceptorBlind;
}

// secret × G + blind × (this side's blinding point).
std::string shareOf(const Secret &secret, const Secret &blind, bool dialer) {
    Context context(BN_CTX_new());
    Bn s = bn(secret.data(), secret.size());
    Bn w = bn(blind.data(), blind.size());
    Point point(EC_POINT_new(curve().group));
    // Given one scalar for the generator and one for another point, EC_POINT_mul computes s × G +
    // w × blinding point in a single call.
    if (!point || !s || !w ||
        EC_POINT_mul(curve().group, point.get(), s.get(), blindOf(dialer), w.get(), context.get()) != 1)
        throw std::runtime_error("falha ao preparar a senha da sincronia");
    return encodePoint(point.get(), context.get());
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

bool validShare(std::string_view share) {
    Context context(BN_CTX_new());
    return decodePoint(share, context.get()) != nullptr;
}

Exchange::Exchange(std::string_view pin, bool dialer) : dialer_(dialer), blind_(pinScalar(pin)) {
    Bn s(BN_new());
    if (!s || BN_priv_rand_range(s.get(), curve().order) != 1)
        throw std::runtime_error("sem fonte de números aleatórios");
    // BN_priv_rand_range returns a value in [0, order). Zero is mapped to one, so the secret
    // always lies in [1, order), as the three-argument constructor also expects.
    if (BN_is_zero(s.get()))
        BN_one(s.get());
    BN_bn2binpad(s.get(), secret_.data(), int(secret_.size()));
    share_ = shareOf(secret_, blind_, dialer_);
}

Exchange::Exchange(std::string_view pin, bool dialer, const Secret &secret)
    : dialer_(dialer), secret_(secret), blind_(pinScalar(pin)), share_(shareOf(secret_, blind_, dialer_)) {}

// Wipes the secret, the PIN scalar and any cached key. Each copy made by the defaulted copy
// operations is wiped by its own destructor.
Exchange::~Exchange() {
    OPENSSL_cleanse(secret_.data(), secret_.size());
    OPENSSL_cleanse(blind_.data(), blind_.size());
    if (derived_)
        OPENSSL_cleanse(derived_->second.data(), derived_->second.size());
}

namespace {

// The key both sides derive: from the peer's share less its PIN's blinding, times this side's secret, a
// point shared only by two sides with the same PIN; hashed with both shares in the dialer's order and
// the PIN's scalar. Nothing when the peer's share is no point of the curve or this side has no share.
std::optional<Secret> derivedKey(const Secret &blind, bool dialer, const Secret &secret, std::string_view ownShare,
                                 std::string_view peerShare) {
    if (ownShare.empty())
        return std::nullopt;
    Context context(BN_CTX_new());
    Point peer = decodePoint(peerShare, context.get());
    if (!peer)
        return std::nullopt;
    const EC_GROUP *group = curve().group;
    Bn s = bn(secret.data(), secret.size());
    Bn w = bn(blind.data(), blind.size());
    // Write w for this side's PIN scalar and s' × G + w' × B for the peer's share, where B is the
    // peer side's blinding point. Subtracting w × B leaves s' × G only when w equals w'.
    // Multiplying by this side's secret s then gives s × s' × G, the same point the peer reaches.
    // A result at infinity is refused.
    Point unblinding(EC_POINT_new(group));
    Point shared(EC_POINT_new(group));
    if (!unblinding || !shared ||
        EC_POINT_mul(group, unblinding.get(), nullptr, blindOf(!dialer), w.get(), context.get()) != 1 ||
        EC_POINT_invert(group, unblinding.get(), context.get()) != 1 ||
        EC_POINT_add(group, unblinding.get(), peer.get(), unblinding.get(), context.get()) != 1 ||
        EC_POINT_mul(group, shared.get(), nullptr, unblinding.get(), s.get(), context.get()) != 1 ||
        EC_POINT_is_at_infinity(group, shared.get())) {
        ERR_clear_error();
        return std::nullopt;
    }
    // Shares are appended in the dialer's order whichever side computes, so both sides build the
    // same text and hash it to the same key. The PIN scalar is mixed in as Base64.
    std::string keyText;
    keyText.append(label).append("|key|");
    keyText.append(dialer ? ownShare : peerShare).append("|");
    keyText.append(dialer ? peerShare : ownShare).append("|");
    keyText.append(encodePoint(shared.get(), context.get())).append("|");
    keyText.append(base64(blind.data(), blind.size()));
    const Secret key = sha256(keyText);
    OPENSSL_cleanse(keyText.data(), keyText.size());
    return key;
}

// The proof `sender` sends `receiver` under `key`.
std::string keyedProof(const Secret &key, std::string_view nonceA, std::string_view nonceB, const Uuid &sender,
                       const Uuid &receiver) {
    // Byte order of the UTF-8 texts; for Base64 nonces (ASCII) that is the character order.
    std::string_view first = nonceA <= nonceB ? nonceA : nonceB;
    std::string_view second = nonceA <= nonceB ? nonceB : nonceA;
    // Putting the sender before the receiver gives the two directions of one connection different
    // proofs, so a proof echoed back to its author never matches what that author expects.
    std::string message;
    message.append(label).append("|").append(first).append("|").append(second).append("|");
    message.append(sender.toString()).append("|").append(receiver.toString());
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int macLength = 0;
    HMAC(EVP_sha256(), key.data(), int(key.size()), reinterpret_cast<const unsigned char *>(message.data()),
         message.size(), mac, &macLength);
    // An HMAC-SHA256 is 32 bytes, so the proof is 44 Base64 characters.
    return base64(mac, macLength);
}

} // namespace

std::optional<std::string> Exchange::proof(std::string_view peerShare, std::string_view nonceA, std::string_view nonceB,
                                           const Uuid &sender, const Uuid &receiver) const {
    // Both proofs of a connection come from one key: it is derived once.
    if (!derived_ || derived_->first != peerShare) {
        const auto key = derivedKey(blind_, dialer_, secret_, share_, peerShare);
        if (!key)
            return std::nullopt;
        derived_.emplace(std::string(peerShare), *key);
    }
    return keyedProof(derived_->second, nonceA, nonceB, sender, receiver);
}

std::optional<std::string> proofFrom(std::string_view pin, bool dialer, const Secret &secret, std::string_view ownShare,
                                     std::string_view peerShare, std::string_view nonceA, std::string_view nonceB,
                                     const Uuid &sender, const Uuid &receiver) {
    auto key = derivedKey(pinScalar(pin), dialer, secret, ownShare, peerShare);
    if (!key)
        return std::nullopt;
    auto proof = keyedProof(*key, nonceA, nonceB, sender, receiver);
    // The key serves one proof here, so it is wiped before returning; unlike Exchange::proof,
    // nothing is cached.
    OPENSSL_cleanse(key->data(), key->size());
    return proof;
}

bool matches(std::string_view expected, std::string_view received) {
    // An empty expected proof never matches, not even an empty received text, so a side that could
    // compute no proof accepts nothing.
    if (expected.size() != received.size() || expected.empty())
        return false;
    return CRYPTO_memcmp(expected.data(), received.data(), expected.size()) == 0;
}

} // namespace dorv::SyncAuth
