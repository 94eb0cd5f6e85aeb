#include "catalogue/skill_names.h"

#include <cstring>
#include <iterator>

// The game's own abbreviations, at most 7 characters, for 0x01-0xD3; the identifiers above that have no
// skill of their own and get a placeholder built from the number, so every byte value still has a name.
const char* const SkillNames[] = {
    "(NOTHING)", "Hard 2",  "Hard 3",  "Ore Wap", "Chrome",  "Ore Bop", "Heavy 1", "Heavy 2",  // 0x00
    "Heavy 3",   "Doom",    "Killer",  "Hades",   "Tech 1",  "Tech 2",  "Tech 3",  "Gored",    // 0x08
    "Slay",      "Dragon",  "Slam 1",  "Slam 2",  "Slam 3",  "Pro Pow", "Master",  "Sumo",     // 0x10
    "Bison",     "Asura",   "Grunt",   "Titan",   "Atomic",  "Topstuf", "Melt",    "Max",      // 0x18
    "Stockup",   "Stock 2", "Gauge",   "Gauge 2", "Jump",    "Boom",    "Bunny",   "Dash",     // 0x20
    "Xdash",     "Mdash",   "Rush 1",  "Rush 2",  "Rush 3",  "Mach 1",  "Mach 2",  "Mach 3",   // 0x28
    "Shadow",    "Gale",    "Bound",   "Break",   "Slip",    "Crush",   "Mad Bop", "Crusher",  // 0x30
    "Die Pow",   "Fe Hart", "Ironsol", "Nobili",  "GreatG",  "SuperG",  "Piped",   "Solid",    // 0x38
    "Garg",      "Hero",    "King",    "Duce",    "Tuff",    "Macho",   "Leo",     "Res",      // 0x40
    "Res R",     "Res S",   "Nirv",    "Burn 1",  "Burn 2",  "Burn 3",  "Guil 1",  "Guil 2",   // 0x48
    "Guil 3",    "Hamma",   "Giant",   "Dina",    "Dicer",   "Twister", "Taifu",   "Hot Blo",  // 0x50
    "Sear",      "Blaze",   "12000",   "24000",   "36000",   "Thrower", "Dimen",   "Vacuum",   // 0x58
    "Mincer",    "Orc See", "Aura",    "Anger 1", "Anger 2", "Anger 3", "Peace 1", "Peace 2",  // 0x60
    "Peace 3",   "Hype 1",  "Hype 2",  "Hype 3",  "Kyo 1",   "Iori 1",  "Terry 1", "Ryo 1",    // 0x68
    "Shing 1",   "Mai 1",   "Athen 1", "Yuri 1",  "Kasu 1",  "Yash 1",  "Sher 1",  "Chris 1",  // 0x70
    "Sai 1",     "Esse",    "Bio",     "Horor",   "Rugal 1", "Leona 1", "Kyo 2",   "Iori 2",   // 0x78
    "Terry 2",   "Ryo 2",   "Shing 2", "Mai 2",   "Athen 2", "Yuri 2",  "Kasu 2",  "Yash 2",   // 0x80
    "Sher 2",    "Chris 2", "Sai 2",   "Rugal 2", "Leona 2", "Kyo 3",   "Iori 3",  "Terry 3",  // 0x88
    "Ryo 3",     "Shing 3", "Mai 3",   "Athen 3", "Yuri 3",  "Kasu 3",  "Yash 3",  "Sher 3",   // 0x90
    "Chris 3",   "Sai 3",   "Rugal 3", "Leona 3", "Healing", "Holy",    "Restore", "Lullaby",  // 0x98
    "Anthem",    "Balm",    "Chain",   "Crazy",   "Madness", "Beserk",  "Tantrum", "Mace",     // 0xA0
    "Sacre",     "Legend",  "Orochi",  "Charge",  "GodBeam", "Pity",    "Hipity",  "Waste",    // 0xA8
    "Gun",       "Glow",    "Powshot", "Junk",    "Hatchet", "Powder",  "Bomber",  "Duck",     // 0xB0
    "Ninja",     "Coward",  "Slayer",  "Sovern",  "Kaiser",  "Bitter",  "Reality", "Tomoro",   // 0xB8
    "Karma",     "Nega",    "Fetters", "Pattern", "Steroid", "Gaia",    "EvilFlu", "AnglMoa",  // 0xC0
    "Void",      "Wings",   "JumpUp",  "Str Up",  "Recover", "Old Gun", "Hard 1",  "Omega",    // 0xC8
    "WinLine",   "In Line", "EndLine", "Rugal",   "item0D4", "item0D5", "item0D6", "item0D7",  // 0xD0
    "item0D8",   "item0D9", "item0DA", "item0DB", "item0DC", "item0DD", "item0DE", "item0DF",  // 0xD8
    "item0E0",   "item0E1", "item0E2", "item0E3", "item0E4", "item0E5", "item0E6", "item0E7",  // 0xE0
    "item0E8",   "item0E9", "item0EA", "item0EB", "item0EC", "item0ED", "item0EE", "item0EF",  // 0xE8
    "item0F0",   "item0F1", "item0F2", "item0F3", "item0F4", "item0F5", "item0F6", "item0F7",  // 0xF0
    "item0F8",   "item0F9", "item0FA", "item0FB", "item0FC", "item0FD", "item0FE", "item0FF",  // 0xF8
};
static_assert(std::size(SkillNames) == kSkillCount, "one name per byte value");

// The catalogue list is sorted by name, so a row's position says nothing about its identifier: a plain scan
// of 256 short names is all the lookup needs.
std::optional<SkillId> FindSkillId(const char* text) {
    for (int id = 0; id < kSkillCount; ++id) {
        if (std::strcmp(text, SkillNames[id]) == 0) {
            return static_cast<SkillId>(id);
        }
    }
    return std::nullopt;
}
