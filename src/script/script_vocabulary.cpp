/*
 * Translates between the words of the script language and their token ids and parameter letters,
 * using one constant table. MatchVocabularyWord goes from source text to an id, and the lookups by
 * id then give the parameter letters of a command or function, or the name in the table's
 * spelling. Each lookup is a linear scan from the front that ends at the entry with a null name.
 * Nothing here changes at run time, so the calls may come in any order, and the pointers handed
 * out refer to string literals that last as long as the program.
 */
#include "script/script_vocabulary.h"

#include <array>

namespace {

// Order matters: searches run front to back and stop at the terminating entry.
constexpr std::array<ScriptVocabularyEntry, 226> kVocabulary = {{
    {"(", 109, nullptr, nullptr},
    {")", 110, nullptr, nullptr},
    {",", 113, nullptr, nullptr},
    {":", 115, nullptr, nullptr},
    {"=", 114, nullptr, nullptr},
    {"WorldScript", 116, nullptr, nullptr},
    {"Script", 117, nullptr, nullptr},
    {"DeclareScript", 118, nullptr, nullptr},
    {"GlobalVars", 119, nullptr, nullptr},
    {"if", 111, nullptr, nullptr},
    {"then", 112, nullptr, nullptr},
    {"ActivateTrap", 149, nullptr, "of"},
    {"AddLoot", 224, nullptr, "fss"},
    {"AddRectToArea", 195, nullptr, "fffff"},
    {"AddRoundToArea", 196, nullptr, "ffff"},
    {"AddMob", 160, nullptr, "s"},
    {"AddObject", 34, nullptr, "go"},
    {"AddUnitToParty", 134, nullptr, "fss"},
    {"AddUnitToServer", 136, nullptr, "sssfff"},
    {"AddUnitUnderControl", 131, nullptr, "fo"},
    {"AttachParticleSource", 18, nullptr, "ff"},
    {"AttachParticles", 231, nullptr, "fo"},
    {"Attack", 60, nullptr, "oo"},
    {"BlockUnit", 50, nullptr, "of"},
    {"Cast", 61, nullptr, "off"},
    {"CastSpellPoint", 168, nullptr, "sffff"},
    {"CastSpellUnit", 169, nullptr, "sffo"},
    {"ConsoleFloat", 125, nullptr, "f"},
    {"ConsoleString", 126, nullptr, "s"},
    {"CopyItems", 212, nullptr, "fss"},
    {"CopyLoot", 203, nullptr, "fss"},
    {"CopyStats", 157, nullptr, "fss"},
    {"Crawl", 62, nullptr, "o"},
    {"CreateFX", 23, nullptr, "fffffs"},
    {"CreateFXSource", 22, nullptr, "ffffffs"},
    {"CreateLightning", 15, nullptr, "ffffffff"},
    {"CreateParticleSource", 14, nullptr, "fffffs"},
    {"CreateParty", 154, nullptr, "fs"},
    {"CreatePointLight", 11, nullptr, "ffffffff"},
    {"CreateRandomizedFXSource", 24, nullptr, "fffffffffs"},
    {"DeleteArea", 198, nullptr, "f"},
    {"DeleteFXSource", 25, nullptr, "f"},
    {"DeleteLightning", 26, nullptr, "f"},
    {"DeleteParticleSource", 17, nullptr, "f"},
    {"DeletePointLight", 13, nullptr, "f"},
    {"Follow", 59, nullptr, "oo"},
    {"EnableLever", 204, nullptr, "of"},
    {"EraseQuestItem", 147, nullptr, "ff"},
    {"FixItems", 223, nullptr, ""},
    {"FixWorldTime", 183, nullptr, "f"},
    {"GSSetVar", 127, nullptr, "fsf"},
    {"GSSetVarMax", 152, nullptr, "fsf"},
    {"GSDelVar", 130, nullptr, "fs"},
    {"GiveDexterity", 207, nullptr, "of"},
    {"GiveIntelligence", 208, nullptr, "of"},
    {"GiveItem", 166, nullptr, "fs"},
    {"GiveMoney", 167, nullptr, "ff"},
    {"GiveQuestItem", 146, nullptr, "fs"},
    {"GiveSkill", 205, nullptr, "osf"},
    {"GiveStrength", 206, nullptr, "of"},
    {"GiveUnitQuestItem", 175, nullptr, "os"},
    {"GiveUnitSpell", 179, nullptr, "os"},
    {"GodMode", 151, nullptr, "ff"},
    {"Guard", 51, nullptr, "offf"},
    {"HideObject", 194, nullptr, "of"},
    {"Idle", 52, nullptr, "o"},
    {"InvokeAlarm", 67, nullptr, "fff"},
    {"InflictDamage", 68, nullptr, "of"},
    {"KillScript", 121, nullptr, ""},
    {"KillUnit", 53, nullptr, "o"},
    {"LeaveToZone", 138, nullptr, "fsf"},
    {"Lie", 201, nullptr, "o"},
    {"MoveParticleSource", 16, nullptr, "ffffff"},
    {"MovePointLight", 12, nullptr, "ffffff"},
    {"MoveToPoint", 2, nullptr, "off"},
    {"MoveToObject", 4, nullptr, "oo"},
    {"PlayAnimation", 27, nullptr, "os"},
    {"PlayFX", 28, nullptr, "ffffs"},
    {"PlayCamera", 161, nullptr, "s"},
    {"PlayMovie", 193, nullptr, "s"},
    {"PlayMusic", 29, nullptr, "fs"},
    {"SetPlayerAggression", 164, nullptr, "ff"},
    {"QStart", 213, nullptr, "s"},
    {"QFinish", 214, nullptr, ""},
    {"QObjArea", 215, nullptr, "f"},
    {"QObjSeeObject", 216, nullptr, "s"},
    {"QObjSeeUnit", 217, nullptr, "s"},
    {"QObjKillUnit", 218, nullptr, "s"},
    {"QObjKillGroup", 219, nullptr, "s"},
    {"QObjUse", 220, nullptr, "sf"},
    {"QObjGetItem", 221, nullptr, "f"},
    {"QuestComplete", 159, nullptr, "fs"},
    {"RecalcMercBriefings", 210, nullptr, ""},
    {"RedeployParty", 211, nullptr, "f"},
    {"RemoveParty", 155, nullptr, "fs"},
    {"RemoveObject", 35, nullptr, "go"},
    {"RemoveObjectFromServer", 150, nullptr, "o"},
    {"RemoveQuestItem", 174, nullptr, "of"},
    {"RemoveUnitFromControl", 132, nullptr, "fo"},
    {"RemoveUnitFromParty", 135, nullptr, "fs"},
    {"RemoveUnitFromServer", 137, nullptr, "o"},
    {"ResetTarget", 232, nullptr, "o"},
    {"Rest", 176, nullptr, "o"},
    {"RotateTo", 3, nullptr, "off"},
    {"Run", 65, nullptr, "o"},
    {"RunWorldTime", 182, nullptr, "f"},
    {"SendEvent", 57, nullptr, "ff"},
    {"SendStringEvent", 58, nullptr, "fs"},
    {"Sentry", 148, nullptr, "off"},
    {"SetBackGroundColor", 31, nullptr, "fff"},
    {"SetCameraOrientation", 20, nullptr, "f"},
    {"SetCameraPosition", 19, nullptr, "fff"},
    {"SetCP", 142, nullptr, "offf"},
    {"SetCPFast", 173, nullptr, "offf"},
    {"SetCurrentParty", 156, nullptr, "fs"},
    {"SetDiplomacy", 55, nullptr, "fff"},
    {"SetDirectionToObject", 6, nullptr, "f"},
    {"SetEnemy", 56, nullptr, "of"},
    {"SetParticleSourceSize", 186, nullptr, "ff"},
    {"SetPlayer", 54, nullptr, "of"},
    {"SetScience", 172, nullptr, "offffff"},
    {"SetSpellAggression", 66, nullptr, "of"},
    {"SetSunLight", 1, nullptr, "fffffffff"},
    {"SetWaterLevel", 184, nullptr, "fff"},
    {"SetWind", 30, nullptr, "ffff"},
    {"Sleep", 7, nullptr, "f"},
    {"SleepUntil", 222, nullptr, "f"},
    {"SleepUntilIdle", 185, nullptr, "o"},
    {"Stand", 63, nullptr, "o"},
    {"StartAnimation", 5, nullptr, "os"},
    {"ShowCredits", 163, nullptr, "s"},
    {"ShowBitmap", 33, nullptr, "fs"},
    {"SwitchLeverState", 145, nullptr, "of"},
    {"SwitchLeverStateEx", 158, nullptr, "off"},
    {"UMAg", 200, nullptr, "of"},
    {"UMAggression", 45, nullptr, "o"},
    {"UMClear", 36, nullptr, "o"},
    {"UMCorpseWatcher", 48, nullptr, "o"},
    {"UMFear", 199, nullptr, "of"},
    {"UMFollow", 202, nullptr, "oo"},
    {"UMGuard", 38, nullptr, "offf"},
    {"UMGuardEx", 39, nullptr, "offff"},
    {"UMPatrol", 40, nullptr, "o"},
    {"UMPatrolAddPoint", 42, nullptr, "off"},
    {"UMPatrolAddPointLook", 43, nullptr, "offf"},
    {"UMPatrolClear", 41, nullptr, "o"},
    {"UMPlayer", 49, nullptr, "o"},
    {"UMRevenge", 46, nullptr, "o"},
    {"UMSentry", 37, nullptr, "off"},
    {"UMStandard", 44, nullptr, "o"},
    {"UMSuspection", 47, nullptr, "o"},
    {"WaitEndAnimation", 10, nullptr, ""},
    {"WaitSegment", 9, nullptr, "f"},
    {"Walk", 64, nullptr, "o"},
    {"For", 107, nullptr, "Og"},
    {"ForIf", 108, nullptr, "Ogf"},
    {"Every", 104, "FOgf", nullptr},
    {"Any", 105, "FOgf", nullptr},
    {"Sum", 106, "FOgf", nullptr},
    {"IsEqual", 69, "Fff", nullptr},
    {"IsLess", 70, "Fff", nullptr},
    {"IsGreater", 71, "Fff", nullptr},
    {"IsEqualString", 72, "Fss", nullptr},
    {"Add", 73, "Fff", nullptr},
    {"Sub", 74, "Fff", nullptr},
    {"Mul", 75, "Fff", nullptr},
    {"Div", 76, "Fff", nullptr},
    {"Not", 77, "Ff", nullptr},
    {"HaveItem", 124, "Fff", nullptr},
    {"GetObject", 78, "Of", nullptr},
    {"GetObjectByName", 133, "Os", nullptr},
    {"GetObjectByID", 171, "Os", nullptr},
    {"IsInSquare", 187, "Fffffff", nullptr},
    {"UnitInSquare", 188, "Foffff", nullptr},
    {"GetMercsNumber", 209, "Ff", nullptr},
    {"GetZValue", 189, "Fff", nullptr},
    {"GetBSZValue", 190, "Fff", nullptr},
    {"HP", 79, "Fo", nullptr},
    {"MaxHP", 80, "Fo", nullptr},
    {"Mana", 81, "Fo", nullptr},
    {"MaxMana", 82, "Fo", nullptr},
    {"DistanceUnitUnit", 83, "Foo", nullptr},
    {"DistanceUnitPoint", 84, "Foff", nullptr},
    {"Random", 95, "Ff", nullptr},
    {"GetLeverState", 144, "Fo", nullptr},
    {"GetX", 85, "Fo", nullptr},
    {"GetY", 86, "Fo", nullptr},
    {"GetZ", 87, "Fo", nullptr},
    {"GetFutureX", 191, "Fof", nullptr},
    {"GetFutureY", 192, "Fof", nullptr},
    {"GroupSize", 88, "Fg", nullptr},
    {"GroupAdd", 89, "Ggg", nullptr},
    {"GroupSub", 90, "Ggg", nullptr},
    {"GroupCross", 91, "Ggg", nullptr},
    {"GroupHas", 92, "Fgo", nullptr},
    {"GSGetVar", 128, "Ffs", nullptr},
    {"IsUnitInWater", 153, "Fo", nullptr},
    {"UnitSee", 93, "Go", nullptr},
    {"GroupSee", 94, "Gg", nullptr},
    {"PlayerSee", 165, "Gf", nullptr},
    {"GetDiplomacy", 96, "Fff", nullptr},
    {"IsEnemy", 97, "Fof", nullptr},
    {"IsAlive", 99, "Fo", nullptr},
    {"IsCameraPlaying", 162, "F", nullptr},
    {"IsDead", 100, "Fo", nullptr},
    {"IsPlayerInDanger", 177, "Ff", nullptr},
    {"IsPlayerInSafety", 178, "Ff", nullptr},
    {"GetPlayerUnits", 98, "Gf", nullptr},
    {"GetUnitOfPlayer", 180, "Off", nullptr},
    {"GetPlayer", 101, "Fo", nullptr},
    {"GetObjectID", 102, "Fo", nullptr},
    {"GetAIClass", 143, "Fo", nullptr},
    {"GetLootItemsCount", 225, "Ff", nullptr},
    {"GetMoney", 226, "Ff", nullptr},
    {"IsAlarm", 103, "Ff", nullptr},
    {"AlarmTime", 139, "Ff", nullptr},
    {"AlarmPosX", 140, "Ff", nullptr},
    {"AlarmPosY", 141, "Ff", nullptr},
    {"IsNight", 170, "F", nullptr},
    {"GetWorldTime", 181, "F", nullptr},
    {"IsInArea", 197, "Ffff", nullptr},
    {"WasLooted", 227, "Fo", nullptr},
    {"IsUnitVisible", 229, "Fo", nullptr},
    {"GetLeader", 228, "O", nullptr},
    {"IsUnitBlocked", 230, "Fo", nullptr},
    {nullptr, 0, nullptr, nullptr},
}};

// Folds only the letters A to Z, independent of the locale: 'Q' is 81, and 81 - 65 + 97 gives 113,
// which is 'q'. Digits, punctuation and bytes outside ASCII come back unchanged, so those must
// match exactly.
char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

// The span views the static table and copies nothing. Its size of 226 counts the terminating
// entry, so a caller that loops over it has to stop at the null name before using that field as
// text.
std::span<const ScriptVocabularyEntry> GetScriptVocabulary() {
    return kVocabulary;
}

// An empty result and a null result mean different things. Id 223, FixItems, gives "" because it
// is a command without parameters, while id 73, Add, gives null because it is a function. Id 2,
// MoveToPoint, gives "off": an object and then two floats. Callers must therefore test for null,
// not for an empty string.
const char* FindCommandParameters(int32_t id) {
    for (const ScriptVocabularyEntry& entry : kVocabulary) {
        if (entry.name == nullptr) break;
        // An entry with the right id that is not a command does not end the search; the scan goes
        // on to the next one.
        if (entry.tokenId == id && entry.commandParameters != nullptr) return entry.commandParameters;
    }
    return nullptr;
}

// The result kind is part of the key: id 78, GetObject, has the signature "Of", so asking with 'O'
// gives "f" and asking with 'F' gives null. The comparison is case-sensitive, as the letters
// differ in meaning by case, and a lower-case 'f' matches no signature in the table.
const char* FindFunctionSignature(int32_t id, char resultKind) {
    for (const ScriptVocabularyEntry& entry : kVocabulary) {
        if (entry.name == nullptr) break;
        // The null test has to stand before the access to the first letter, because commands,
        // keywords and punctuation have no signature.
        if (entry.tokenId == id && entry.functionSignature != nullptr && entry.functionSignature[0] == resultKind) {
            // Skips the result letter by pointing one character into the literal. For "F", as with
            // IsNight, this is the terminating zero, so a function without parameters gives "" and
            // not null.
            return entry.functionSignature + 1;
        }
    }
    return nullptr;
}

// The result is never null, so it can go straight into a text. Ids that the language uses without
// a table entry, such as 8 for a script call or 122 for a number, give the fallback.
const char* GetLexemeName(int32_t id) {
    for (const ScriptVocabularyEntry& entry : kVocabulary) {
        // The terminating entry has id 0, the same as script_token::kName. Stopping before the id
        // comparison makes a lookup of 0 reach the fallback instead of returning that entry's null
        // name.
        if (entry.name == nullptr) break;
        if (entry.tokenId == id) return entry.name;
    }
    return "Unknown command";
}

// Compares every name with the start of the text and keeps the longest match, so "ForIf(" first
// matches For with length 3 and then ForIf with length 5, giving id 108. No word boundary is
// checked: "Format" gives id 107 and length 3, so the caller has to look at the length to see
// whether the whole word was taken. Leading blanks are not skipped, and text that starts with one
// matches nothing.
VocabularyMatch MatchVocabularyWord(std::string_view text) {
    // Length 0 lets any first match replace this start value, and it is also what comes back for
    // empty text, since each name has at least one character.
    VocabularyMatch best{script_token::kName, 0};
    for (const ScriptVocabularyEntry& entry : kVocabulary) {
        // Has to come before the string_view is built, because constructing one from a null
        // pointer is undefined.
        if (entry.name == nullptr) break;
        const std::string_view name(entry.name);
        // The first test keeps text[i] below within the text. The second makes the result
        // independent of whether the long or the short name stands first: for "GetZValue" the
        // match of length 9 is found first, and the later entry GetZ with length 4 is passed over.
        if (name.size() > text.size() || name.size() < best.length) continue;
        bool equal = true;
        for (size_t i = 0; i < name.size(); ++i) {
            // Both sides are folded, since the table's names are in mixed case themselves;
            // "attack" and "ATTACK" both give id 60.
            if (LowerAscii(name[i]) != LowerAscii(text[i])) {
                equal = false;
                break;
            }
        }
        // ">=": among equally long names the later entry wins.
        if (equal) best = {entry.tokenId, name.size()};
    }
    return best;
}
