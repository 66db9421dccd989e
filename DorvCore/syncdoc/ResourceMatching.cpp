/*
 * Decides which local device stands for a device named by the master. A stored operator binding
 * wins when one matches, otherwise an automatic match by kind decides. Screens match by the
 * monitor number in their label, capture devices by device identifier and then by a unique
 * normalized name, and audio inputs by exact and then normalized name. NDI sources are kept as
 * named. options lists every local candidate for the operator, and bindings are read from and
 * written to JSON under the same keys.
 */
#include "DorvCore/syncdoc/ResourceMatching.h"

#include "DorvCore/json/DotNetJson.h"
#include "DorvCore/syncdoc/DeviceText.h"
#include "DorvCore/util/TextTrim.h"

#include <chrono>
#include <unicode/uchar.h>

namespace dorv {

namespace {

// Seconds since the epoch as a fraction; it stamps new bindings and stored ones that carry no
// date.
double nowSeconds() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

ResourceResolution unresolved() {
    return {ResourceState::unresolved, std::nullopt};
}

// A tab or any Unicode space separator (category Zs); a line feed or other white space does not
// count.
bool isSpaceOrTab(char32_t c) {
    return c == U'\t' || u_charType(UChar32(c)) == U_SPACE_SEPARATOR;
}

std::u32string trimSpacesAndTabs(std::u32string_view text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && isSpaceOrTab(text[begin]))
        ++begin;
    while (end > begin && isSpaceOrTab(text[end - 1]))
        --end;
    return std::u32string(text.substr(begin, end - begin));
}

// The address of a local screen at the master's requested rate (30 when it asks for none) and with the
// master's cursor choice (drawn unless it says exactly "0").
std::string screenAddress(const LocalScreen &screen, const DeviceUrl &master, const RequestedFormat &format) {
    return DeviceUrl::screenUrl(screen.x, screen.y, screen.width, screen.height, format.fps < 1 ? 30 : format.fps,
                                master.get("draw_mouse") != std::optional<std::string>("0"));
}

// The screen number after the first "Monitor" (any letter case), white space and decimal digits; none
// when there is no such text or the digits do not read as a number.
std::optional<std::int64_t> monitorNumber(std::string_view label) {
    static constexpr std::u32string_view word = U"monitor";
    std::u32string text = DeviceText::decode(label);
    // The bound keeps at least one character after the word, since a number must follow. A
    // "Monitor" with no blank and digits after it lets the search go on to a later one.
    for (std::size_t start = 0; start + word.size() < text.size(); ++start) {
        bool same = true;
        for (std::size_t i = 0; i < word.size() && same; ++i)
            same = char32_t(u_foldCase(UChar32(text[start + i]), U_FOLD_CASE_DEFAULT)) == word[i];
        if (!same)
            continue;
        std::size_t p = start + word.size();
        std::size_t spaces = p;
        while (p < text.size() && DeviceText::isSpace(text[p]))
            ++p;
        // At least one space is needed: "Monitor2" is passed over, while "Monitor 2" reads as 2.
        if (p == spaces || p >= text.size() || !DeviceText::isDigit(text[p]))
            continue;
        std::int64_t number = 0;
        // The bound (INT64_MAX - 9) / 10 stops before number * 10 + 9 could overflow, so a run of
        // digits too long gives none.
        for (; p < text.size() && DeviceText::isDigit(text[p]); ++p) {
            // Digits of other scripts match but do not read as a number.
            if (text[p] < U'0' || text[p] > U'9' || number > (INT64_MAX - 9) / 10)
                return std::nullopt;
            number = number * 10 + (text[p] - U'0');
        }
        return number;
    }
    return std::nullopt;
}

// Only the label's monitor number picks the screen; the master's address supplies the size check,
// the rate and the cursor choice.
ResourceResolution matchScreen(const ResourceRef &ref, const LocalResources &local) {
    DeviceUrl master = DeviceUrl::parse(ref.remote);
    RequestedFormat format = master.requestedFormat();
    auto number = monitorNumber(ref.label);
    if (!number)
        return unresolved();
    const LocalScreen *screen = nullptr;
    for (const auto &candidate : local.screens)
        if (candidate.number == *number) {
            screen = &candidate;
            break;
        }
    if (!screen)
        return unresolved();
    // A master that asked for a size (width 1 or more) needs a local screen of exactly that width
    // and height; with no size asked, any screen fits.
    if (format.width >= 1 && (screen->width != format.width || screen->height != format.height))
        return unresolved();
    std::string address = screenAddress(*screen, master, format);
    // The result is same when the address built here equals the master's text exactly, and mapped
    // when it differs in any part, such as the origin or the rate.
    if (address == ref.remote)
        return {ResourceState::same, address};
    return {ResourceState::mapped, address};
}

ResourceResolution matchCapture(const ResourceRef &ref, const LocalResources &local) {
    DeviceUrl master = DeviceUrl::parse(ref.remote);
    // First pass: a local capture of the same format with the same device identifier is the
    // master's own device, so its address goes back unchanged.
    for (const auto &capture : local.captures) {
        DeviceUrl here = DeviceUrl::parse(capture.url);
        if (here.format != master.format)
            continue;
        // Editions whose "video" option is a stable device identifier compare it exactly.
        if (master.format == "avfoundation" || master.format == "v4l2") {
            auto video = master.get("video");
            // A missing or empty video option never matches, so two devices that both lack an
            // identifier are not taken for the same one.
            if (video && !video->empty() && here.get("video") == video)
                return {ResourceState::same, ref.remote};
        } else if (master.format == "dshow") {
            if (TextTrim::sameIgnoringCase(master.get("video").value_or(""), here.get("video").value_or("")))
                return {ResourceState::same, ref.remote};
        }
    }
    // Second pass, by name: a missing or blank name cannot match anything.
    auto name = master.deviceName(ref.label);
    if (!name || TextTrim::spacesAndTabs(*name).empty())
        return unresolved();
    std::string wanted = ResourceMatcher::normalize(*name);
    const LocalCapture *found = nullptr;
    // Exactly one local capture may share the normalized name; a second one makes the choice
    // ambiguous and leaves it unresolved.
    for (const auto &capture : local.captures) {
        if (ResourceMatcher::normalize(capture.name) != wanted)
            continue;
        if (found)
            return unresolved();
        found = &capture;
    }
    if (!found)
        return unresolved();
    return {ResourceState::mapped, ResourceMatcher::urlWithFormat(*found, master.requestedFormat())};
}

// Exact text is tried first, so when two devices normalize alike, the one spelled as on the master
// wins without counting as ambiguous.
ResourceResolution matchAudio(const ResourceRef &ref, const LocalResources &local) {
    for (const auto &device : local.audioInputs)
        if (device == ref.remote)
            return {ResourceState::same, device};
    std::string wanted = ResourceMatcher::normalize(ref.remote);
    const std::string *found = nullptr;
    for (const auto &device : local.audioInputs) {
        if (ResourceMatcher::normalize(device) != wanted)
            continue;
        if (found)
            return unresolved();
        found = &device;
    }
    if (!found)
        return unresolved();
    return {ResourceState::mapped, *found};
}

} // namespace

ResourceBinding ResourceBinding::make(ResourceKind kind, std::optional<Uuid> itemId, std::optional<Uuid> layerId,
                                      std::optional<Uuid> inputId, std::string remote, std::optional<std::string> local,
                                      BindingChoice choice) {
    return ResourceBinding{kind, itemId, layerId, inputId, std::move(remote), std::move(local), choice, nowSeconds()};
}

// Missing keys take defaults: kind capture, choice map, and the time of reading for a missing
// date.
ResourceBinding ResourceBinding::fromJson(const Json &value) {
    JsonReader in(value);
    ResourceBinding binding;
    binding.kind = in.value("Kind", ResourceKind::capture);
    binding.itemId = in.uuid("ItemId");
    binding.layerId = in.uuid("LayerId");
    binding.inputId = in.uuid("InputId");
    binding.remote = in.readString("Remote");
    binding.local = in.optionalString("Local");
    binding.choice = in.value("Choice", BindingChoice::map);
    binding.decidedAt = in.date("DecidedAt").value_or(nowSeconds());
    return binding;
}

void ResourceBinding::toJson(JsonWriter &out) const {
    out.encodeValue("Kind", kind);
    out.encodeUUID("ItemId", itemId, true);
    out.encodeUUID("LayerId", layerId, true);
    out.encodeUUID("InputId", inputId, true);
    out.encode("Remote", remote);
    out.encodeMaybe("Local", local, true);
    out.encodeValue("Choice", choice);
    out.encodeDate("DecidedAt", decidedAt, false);
}

namespace ResourceMatcher {

ResourceResolution match(const ResourceRef &ref, const LocalResources &local) {
    switch (ref.kind) {
    case ResourceKind::capture:
        return matchCapture(ref, local);
    case ResourceKind::screen:
        return matchScreen(ref, local);
    case ResourceKind::ndi:
        // An NDI source is never mapped: a local source with the same name, ignoring case, is
        // same; otherwise the master's name is kept.
        for (const auto &source : local.ndiSources)
            if (TextTrim::sameIgnoringCase(source, ref.remote))
                return {ResourceState::same, ref.remote};
        return {ResourceState::kept, ref.remote};
    case ResourceKind::audioInput:
        return matchAudio(ref, local);
    }
    // Reached only for a kind value outside the four handled above.
    return unresolved();
}

// Every local device of the reference's kind, with the address to use and a label for the
// operator. Capture and screen addresses carry the master's requested format, as the automatic
// match would.
std::vector<ResourceOption> options(const ResourceRef &ref, const LocalResources &local) {
    std::vector<ResourceOption> out;
    switch (ref.kind) {
    case ResourceKind::capture: {
        RequestedFormat format = DeviceUrl::parse(ref.remote).requestedFormat();
        for (const auto &capture : local.captures)
            out.push_back({urlWithFormat(capture, format), "Captura: " + capture.name});
        break;
    }
    case ResourceKind::screen: {
        DeviceUrl master = DeviceUrl::parse(ref.remote);
        RequestedFormat format = master.requestedFormat();
        for (const auto &screen : local.screens)
            out.push_back({screenAddress(screen, master, format), "Tela: Monitor " + std::to_string(screen.number) +
                                                                      " (" + std::to_string(screen.width) + "x" +
                                                                      std::to_string(screen.height) + ")"});
        break;
    }
    case ResourceKind::ndi:
        for (const auto &source : local.ndiSources)
            out.push_back({source, "NDI: " + source});
        break;
    case ResourceKind::audioInput:
        for (const auto &device : local.audioInputs)
            out.push_back({device, device});
        break;
    }
    return out;
}

// Example: "  USB  Camera (2- HD) #3 " is trimmed and lower-cased, its blank run collapsed to one
// space, "(2- " becomes "(", and the trailing " #3" is dropped, giving "usb camera (hd)".
std::string normalize(std::string_view name) {
    std::u32string text = DeviceText::decode(TextTrim::lowercased(TextTrim::spacesAndTabs(name)));
    // White-space runs become one space.
    std::u32string collapsed;
    collapsed.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (DeviceText::isSpace(text[i])) {
            collapsed.push_back(U' ');
            while (i < text.size() && DeviceText::isSpace(text[i]))
                ++i;
        } else {
            collapsed.push_back(text[i++]);
        }
    }
    // "(<digits>-<white space>" becomes "(".
    std::u32string indexless;
    indexless.reserve(collapsed.size());
    for (std::size_t i = 0; i < collapsed.size();) {
        indexless.push_back(collapsed[i]);
        if (collapsed[i++] != U'(')
            continue;
        std::size_t p = i;
        while (p < collapsed.size() && DeviceText::isDigit(collapsed[p]))
            ++p;
        // Digits are dropped only when a "-" follows them, so "(HD)" stays here and "(2)" is left
        // to the trailing-number step.
        if (p > i && p < collapsed.size() && collapsed[p] == U'-') {
            ++p;
            while (p < collapsed.size() && DeviceText::isSpace(collapsed[p]))
                ++p;
            i = p;
        }
    }
    // A trailing "#<digits>" or "(<digits>)" with the white space before it.
    std::size_t end = indexless.size();
    std::size_t p = end;
    // A closing ")" means the digits must follow "(", otherwise "#". "Cam (12)" and "Cam #12" both
    // become "cam", while "Cam 12" keeps its number.
    bool closed = p > 0 && indexless[p - 1] == U')';
    if (closed)
        --p;
    std::size_t digitsEnd = p;
    while (p > 0 && DeviceText::isDigit(indexless[p - 1]))
        --p;
    if (p < digitsEnd && p > 0 && indexless[p - 1] == (closed ? U'(' : U'#')) {
        --p;
        while (p > 0 && DeviceText::isSpace(indexless[p - 1]))
            --p;
        end = p;
    }
    return DeviceText::encode(trimSpacesAndTabs(std::u32string_view(indexless).substr(0, end)));
}

// With no size requested, the device's plain address is used. Otherwise the first offered format
// of that size and rate is taken, then of that size at any rate, then the plain address. A rate
// below 1 skips the first search.
std::string urlWithFormat(const LocalCapture &capture, const RequestedFormat &format) {
    if (format.width <= 0)
        return capture.url;
    if (format.fps >= 1)
        for (const auto &offered : capture.formats)
            if (offered.width == format.width && offered.height == format.height && offered.fps == format.fps)
                return offered.url;
    for (const auto &offered : capture.formats)
        if (offered.width == format.width && offered.height == format.height)
            return offered.url;
    return capture.url;
}

} // namespace ResourceMatcher

namespace ResourceResolver {

// A binding for this very item, layer and input is preferred. Failing that, a general binding
// without an item for the same kind and remote value is used, the first in the list winning. With
// neither, the automatic match decides.
ResourceResolution resolve(const ResourceRef &ref, const std::vector<ResourceBinding> &bindings,
                           const LocalResources &local) {
    const ResourceBinding *chosen = nullptr;
    for (const auto &binding : bindings)
        if (binding.kind == ref.kind && binding.itemId && *binding.itemId == ref.itemId &&
            binding.layerId == ref.layerId && binding.inputId == ref.inputId && binding.remote == ref.remote) {
            chosen = &binding;
            break;
        }
    if (!chosen)
        for (const auto &binding : bindings)
            if (binding.kind == ref.kind && !binding.itemId && binding.remote == ref.remote) {
                chosen = &binding;
                break;
            }
    if (!chosen)
        return ResourceMatcher::match(ref, local);
    switch (chosen->choice) {
    case BindingChoice::map:
        // The stored local value may itself be none.
        return {ResourceState::mapped, chosen->local};
    case BindingChoice::noInput:
        return {ResourceState::noInput, std::nullopt};
    case BindingChoice::keep:
        return {ResourceState::kept, ref.remote};
    }
    // Reached only for a choice value outside the three handled above.
    return ResourceMatcher::match(ref, local);
}

} // namespace ResourceResolver

} // namespace dorv
