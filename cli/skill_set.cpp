#include "cli/skill_set.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/skill_names.h"
#include "cli/skill_hint.h"

namespace {

using Json = nlohmann::json;

// A check that failed: the message is complete, path included.
struct Refusal {
    std::string message;
};

// A value for a message: numbers and strings as written (a long string cut short), anything else by its
// type.
std::string Shown(const Json& value) {
    constexpr std::size_t kLongest = 40;
    if (value.is_string() && value.get_ref<const std::string&>().size() > kLongest) {
        // A cut through a UTF-8 sequence comes out as a replacement character.
        const Json start = value.get_ref<const std::string&>().substr(0, kLongest);
        const std::string quoted = start.dump(-1, ' ', false, Json::error_handler_t::replace);
        return quoted.substr(0, quoted.size() - 1) + "...\"";
    }
    if (value.is_primitive()) {
        return value.dump();
    }
    return std::string("an ") + value.type_name();  // an array or an object
}

// "owned[3]: " for an entry, "owned[3].id: " for one of its keys; nothing at the top.
std::string At(const std::string& path) {
    return path.empty() ? "" : path + ": ";
}

// Only the keys a skill set has: a misspelt key would otherwise be ignored without a word.
void RefuseUnknownKeys(const Json& object, const std::string& path, std::initializer_list<const char*> keys,
                       const char* known) {
    for (const auto& item : object.items()) {
        const std::string& key = item.key();
        if (std::none_of(keys.begin(), keys.end(), [&](const char* k) { return key == k; })) {
            throw Refusal{At(path) + "unknown key " + Shown(Json(key)) + " (the keys are " + known + ")"};
        }
    }
}

// Identifiers are whole numbers as written: 5.0 and "5" are refused rather than guessed at.
std::uint8_t Byte(const Json& value, const std::string& path) {
    if (!value.is_number_integer()) {
        throw Refusal{path + ": must be a whole number from 0 to 255, not " + Shown(value)};
    }
    // Held unsigned when written without a sign, signed otherwise ("-0" included).
    const bool inRange = value.is_number_unsigned()
                             ? value.get<std::uint64_t>() <= 255
                             : value.get<std::int64_t>() >= 0 && value.get<std::int64_t>() <= 255;
    if (!inRange) {
        throw Refusal{path + ": " + value.dump() + " is out of range 0-255"};
    }
    return static_cast<std::uint8_t>(value.get<std::uint64_t>());
}

// One {"id":N,"name":"..."}; either key may be left out, and when both are given they must name one skill.
SkillId Skill(const Json& entry, const std::string& path) {
    if (!entry.is_object()) {
        throw Refusal{path + R"(: must be an object with "id" or "name", not )" + Shown(entry)};
    }
    RefuseUnknownKeys(entry, path, {"id", "name"}, "id and name");
    std::optional<SkillId> byId;
    std::optional<SkillId> byName;
    if (const auto id = entry.find("id"); id != entry.end()) {
        byId = Byte(*id, path + ".id");
    }
    if (const auto name = entry.find("name"); name != entry.end()) {
        if (!name->is_string()) {
            throw Refusal{path + ".name: must be a string, not " + Shown(*name)};
        }
        const std::string& text = name->get_ref<const std::string&>();
        byName = FindSkillId(text.c_str());
        // A name holding a NUL would otherwise match on the part before it.
        if (!byName || text != SkillNames[*byName]) {
            const std::string hint = SkillNameHint(text);
            throw Refusal{path + ".name: unknown skill " + Shown(*name) +
                          ": give a name exactly as 'orvane-cli names' lists it (case matters)" +
                          (hint.empty() ? "" : "; " + hint)};
        }
    }
    if (!byId && !byName) {
        throw Refusal{path + R"(: missing key "id" or "name")"};
    }
    if (byId && byName && *byId != *byName) {
        throw Refusal{path + ": id " + std::to_string(*byId) + " is " + Json(SkillNames[*byId]).dump() +
                      ", but name " + Json(SkillNames[*byName]).dump() + " is id " + std::to_string(*byName)};
    }
    return byId ? *byId : *byName;
}

const Json& Array(const Json& document, const char* key) {
    const auto found = document.find(key);
    if (found == document.end()) {
        throw Refusal{std::string("missing key \"") + key + "\""};
    }
    if (!found->is_array()) {
        throw Refusal{std::string(key) + ": must be an array, not " + Shown(*found)};
    }
    return *found;
}

// nlohmann's words without its internal error code: "JSON syntax error at line 1, column 14: while parsing
// value - unexpected '}'; expected '[', '{', or a literal".
std::string SyntaxError(const Json::exception& e) {
    std::string text = e.what();
    if (const std::size_t end = text.find("] ");
        text.starts_with("[json.exception.") && end != std::string::npos) {
        text.erase(0, end + 2);
    }
    constexpr std::string_view kGeneric = "parse error";
    constexpr std::string_view kRepeated = ": syntax error ";
    if (text.starts_with(kGeneric)) {
        text.replace(0, kGeneric.size(), "JSON syntax error");
        if (const std::size_t at = text.find(kRepeated); at != std::string::npos) {
            text.replace(at, kRepeated.size(), ": ");
        }
    } else {
        text = "JSON syntax error: " + text;
    }
    return text;
}

SkillSet Check(const Json& document) {
    if (!document.is_object()) {
        throw Refusal{"the input must be a JSON object, not " + Shown(document)};
    }
    RefuseUnknownKeys(document, "", {"equipped", "owned", "count"}, "equipped, owned and count");
    SkillSet set;

    const Json& equipped = Array(document, "equipped");
    if (equipped.size() != kEquippedSlots) {
        throw Refusal{"equipped: must hold exactly 2 skills, not " + std::to_string(equipped.size())};
    }
    for (int slot = 0; slot < kEquippedSlots; ++slot) {
        set.equipped[slot] = Skill(equipped[slot], "equipped[" + std::to_string(slot) + "]");
    }

    const Json& owned = Array(document, "owned");
    if (owned.size() > kOwnedCapacity) {
        throw Refusal{"owned: holds " + std::to_string(owned.size()) + " skills; at most 20 fit"};
    }
    for (std::size_t row = 0; row < owned.size(); ++row) {
        set.owned.push_back(Skill(owned[row], "owned[" + std::to_string(row) + "]"));
    }

    // The count says how many entries there are, so it must match them; only a count above 20 (what show
    // prints for such a file) goes with the 20 entries a record can hold.
    const int entries = static_cast<int>(set.owned.size());
    set.count = static_cast<std::uint8_t>(entries);
    if (const auto count = document.find("count"); count != document.end()) {
        set.count = Byte(*count, "count");
        const bool matches =
            set.count == entries || (set.count > kOwnedCapacity && entries == kOwnedCapacity);
        if (!matches) {
            throw Refusal{
                "count: " + std::to_string(set.count) + " does not match the " + std::to_string(entries) +
                " entries of owned (only a count above 20 may go with 20 entries); leave \"count\" out "
                "to take it from owned"};
        }
    }
    return set;
}

// Parses `text`, refusing a key given twice in one object at any depth: the parser would keep only the last,
// and the other would be dropped without a word. Where the objects and arrays are is kept as they are parsed,
// so that the refusal names the object by its path.
Json ParseWithoutDuplicateKeys(std::string_view text) {
    struct Level {
        bool array = false;
        std::size_t index = 0;  // an array's entry being parsed
        std::string key;        // an object's member being parsed
        std::set<std::string> keys;
    };
    std::vector<Level> levels;
    const auto pathTo = [&levels](std::size_t depth) {
        std::string path;
        for (std::size_t i = 0; i < depth; ++i) {
            path += levels[i].array ? "[" + std::to_string(levels[i].index) + "]"
                                    : (path.empty() ? "" : ".") + levels[i].key;
        }
        return path;
    };
    const auto valueDone = [&levels] {
        if (!levels.empty() && levels.back().array) {
            ++levels.back().index;
        }
    };
    return Json::parse(text, [&](int, Json::parse_event_t event, Json& parsed) {
        switch (event) {
            case Json::parse_event_t::object_start:
            case Json::parse_event_t::array_start:
                levels.push_back({event == Json::parse_event_t::array_start, 0, "", {}});
                break;
            case Json::parse_event_t::key: {
                const std::string& key = parsed.get_ref<const std::string&>();
                if (!levels.back().keys.insert(key).second) {
                    throw Refusal{At(pathTo(levels.size() - 1)) + "duplicate key " + Shown(parsed)};
                }
                levels.back().key = key;
                break;
            }
            case Json::parse_event_t::object_end:
            case Json::parse_event_t::array_end:
                levels.pop_back();
                valueDone();
                break;
            case Json::parse_event_t::value:
                valueDone();
                break;
        }
        return true;
    });
}

}  // namespace

void SkillSet::ApplyTo(SkillRecord& record) const {
    std::copy(std::begin(equipped), std::end(equipped), record.equipped);
    std::copy(owned.begin(), owned.end(), record.owned);
    record.ownedCount = count;
}

bool ParseSkillSet(std::string_view text, SkillSet& set, std::string& error) {
    try {
        set = Check(ParseWithoutDuplicateKeys(text));
        return true;
    } catch (const Refusal& refusal) {
        error = refusal.message;
    } catch (const Json::exception& e) {
        // A parse error, or a number too large for any type (1e400).
        error = SyntaxError(e);
    }
    return false;
}
