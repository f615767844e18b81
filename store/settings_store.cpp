/*
 * Moves the settings between a SettingsValues and a text store. Integers go out as decimal text
 * and come back through parseSettingsInteger, which also takes hexadecimal; texts pass unchanged.
 * Reading does not report an error: a value that is missing or does not parse takes its default.
 * Writing counts its failures instead and carries on.
 */
#include "store/settings_store.h"

#include <charconv>
#include <limits>

namespace orvanta {

std::optional<std::int32_t> parseSettingsInteger(const std::string &text) {
    std::string_view digits = text;
    int base = 10;
    bool negative = false;
    // A bare "0x" is too short for this branch; it is then read as decimal, stops at the "x" and
    // is refused.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        digits.remove_prefix(2);
        base = 16;
    } else if (!text.empty() && text[0] == '$') {
        digits.remove_prefix(1);
        base = 16;
    } else if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        digits.remove_prefix(1);
    }
    // A lone "$", "-" or "+" ends here, as does an empty text.
    if (digits.empty())
        return std::nullopt;
    // Hexadecimal text is the 32-bit pattern (0xFFFFFFFF is -1); decimal
    // text must lie within the signed range.
    std::uint64_t value = 0;
    // Parsing into an unsigned value makes from_chars refuse a second sign, so "--5" and "0x-1"
    // give nothing.
    const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    // The end must be reached, or "12 px" would pass as 12.
    if (r.ec != std::errc() || r.ptr != digits.data() + digits.size())
        return std::nullopt;
    if (base == 16) {
        if (value > std::numeric_limits<std::uint32_t>::max())
            return std::nullopt;
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    }
    // The negative side reaches one further: "-2147483648" is taken, "2147483648" is not.
    const std::uint64_t limit = negative ? 2147483648ULL : 2147483647ULL;
    if (value > limit)
        return std::nullopt;
    // Negated in 64 bits, because 2147483648 does not fit a 32-bit integer before the sign is
    // applied.
    return negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(value)) : static_cast<std::int32_t>(value);
}

std::int32_t readInteger(SettingsBackend &store, const std::string &name, std::int32_t fallback) {
    const auto text = store.read(kSettingsSection, name);
    if (!text)
        return fallback;
    return parseSettingsInteger(*text).value_or(fallback);
}

std::string readText(SettingsBackend &store, const std::string &name, const std::string &fallback) {
    // A stored empty text counts as a value and is returned; the fallback serves just for a
    // missing one.
    return store.read(kSettingsSection, name).value_or(fallback);
}

bool writeInteger(SettingsBackend &store, const std::string &name, std::int32_t value) {
    return store.write(kSettingsSection, name, std::to_string(value));
}

bool writeText(SettingsBackend &store, const std::string &name, const std::string &value) {
    return store.write(kSettingsSection, name, value);
}

SettingsValues readSettings(SettingsBackend &s, const SettingsValues &d) {
    SettingsValues v;
    v.width = readInteger(s, "Width", d.width);
    v.height = readInteger(s, "Height", d.height);
    v.left = readInteger(s, "Left", d.left);
    v.top = readInteger(s, "Top", d.top);
    v.nn = readInteger(s, "NN", d.nn);
    v.ee = readInteger(s, "EE", d.ee);
    v.lod = readInteger(s, "LOD", d.lod);
    v.sdk = readInteger(s, "SDK", d.sdk);
    v.nn1 = readInteger(s, "NN1", d.nn1);
    v.nn2 = readInteger(s, "NN2", d.nn2);
    v.ee1 = readInteger(s, "EE1", d.ee1);
    v.ee2 = readInteger(s, "EE2", d.ee2);
    v.esize = readInteger(s, "ESIZE", d.esize);
    v.nsize = readInteger(s, "NSIZE", d.nsize);
    v.dem = readText(s, "DEM", d.dem);
    v.dem1 = readText(s, "DEM1", d.dem1);
    v.inf1 = readText(s, "INF1", d.inf1);
    v.tmf1 = readText(s, "TMF1", d.tmf1);
    v.load = readText(s, "LOAD", d.load);
    v.bgl = readText(s, "BGL", d.bgl);
    v.hdr = readText(s, "HDR", d.hdr);
    v.editor = readText(s, "Editor", d.editor);
    return v;
}

int writeSettings(SettingsBackend &s, const SettingsValues &v) {
    int failed = 0;
    // The write has already run by the time its result is counted, so one failure does not skip
    // the writes after it.
    const auto count = [&failed](bool ok) { failed += ok ? 0 : 1; };
    count(writeInteger(s, "Width", v.width));
    count(writeInteger(s, "Height", v.height));
    count(writeInteger(s, "Left", v.left));
    count(writeInteger(s, "Top", v.top));
    count(writeInteger(s, "NN", v.nn));
    count(writeInteger(s, "EE", v.ee));
    count(writeInteger(s, "LOD", v.lod));
    count(writeInteger(s, "NN1", v.nn1));
    count(writeInteger(s, "NN2", v.nn2));
    count(writeInteger(s, "EE1", v.ee1));
    count(writeInteger(s, "EE2", v.ee2));
    count(writeInteger(s, "ESIZE", v.esize));
    count(writeInteger(s, "NSIZE", v.nsize));
    count(writeInteger(s, "SDK", v.sdk));
    count(writeText(s, "DEM", v.dem));
    count(writeText(s, "DEM1", v.dem1));
    count(writeText(s, "INF1", v.inf1));
    count(writeText(s, "TMF1", v.tmf1));
    count(writeText(s, "LOAD", v.load));
    count(writeText(s, "BGL", v.bgl));
    count(writeText(s, "HDR", v.hdr));
    count(writeText(s, "Editor", v.editor));
    return failed;
}

} // namespace orvanta
