/*
 * Reads the line-based text form of a zone object file into a CMobFile and prints a CMobFile back
 * as such text. ParseMobText hands the tokens of a line to a Parser, which remembers the open
 * section, entry, behaviour and waypoint, so a field line applies to what was opened before it.
 * FormatMobText writes through a Printer and leaves out many values that equal those of a freshly
 * made entry. The two directions share their keywords, so a field added to a Parser method needs
 * its counterpart in the matching Print function, and the other way round.
 */
#include "units/mob_text.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <functional>

#include "platform/file.h"
#include "gfx/client_services.h"
#include "rpg/database_text_form.h"
#include "world/map_object_kinds.h"
#include "units/mob_file.h"

namespace {

using dbtext::Token;

// kUnknown means the word does not belong to the level asked, so the caller may try the next one.
// kFailed means the word was recognised but its values were wrong, and the error text is already
// set.
enum class Outcome { kUnknown, kDone, kFailed };

// The values of one line and the checks of their forms.
class Args {
public:
    // Only references to the tokens and the error text are kept, so both must outlive this object.
    // The token list must not be empty, because Word reads its first element.
    Args(const std::vector<Token>& tokens, int line, std::string& error)
        : m_tokens(tokens), m_line(line), m_error(error) {}

    const std::string& Word() const { return m_tokens[0].text; }
    size_t Count() const { return m_tokens.size() - 1; }
    int Line() const { return m_line; }

    // The first error wins and later ones are dropped. The result is false in either case, so a
    // check can end in "|| Fail(...)".
    bool Fail(const std::string& reason) {
        if (m_error.empty()) m_error = dbtext::At(m_line, "\"" + Word() + "\" " + reason);
        return false;
    }
    // The value readers below index the tokens without a bounds check, so a count check has to
    // come before them. The && chains in the callers rely on this order.
    bool Expect(size_t n) {
        return Count() == n || Fail("expects " + std::to_string(n) + (n == 1 ? " value" : " values"));
    }
    // Values are counted from 1.
    bool Float(size_t i, float& out) {
        return dbtext::ParseFloat(m_tokens[i], out) || Fail("expects a number");
    }
    bool Integer(size_t i, int64_t low, int64_t high, int64_t& out) {
        return dbtext::ParseInteger(m_tokens[i], low, high, out) || Fail("expects a whole number in range");
    }
    // The range covers signed and unsigned spellings of the same 32 bits: both -1 and 4294967295
    // are stored as -1. Fields that hold masks can thus be written either way.
    bool Int(size_t i, int32_t& out) {
        int64_t v = 0;
        if (!Integer(i, INT32_MIN, UINT32_MAX, v)) return false;
        out = static_cast<int32_t>(static_cast<uint32_t>(v));
        return true;
    }
    bool Byte(size_t i, uint8_t& out) {
        int64_t v = 0;
        if (!Integer(i, 0, 255, v)) return false;
        out = static_cast<uint8_t>(v);
        return true;
    }
    // For fields that are 32 bits wide in memory but take only 0 to 255 in the text. The target is
    // left unchanged when the value is refused.
    bool ByteInt(size_t i, int32_t& out) {
        uint8_t b = 0;
        if (!Byte(i, b)) return false;
        out = b;
        return true;
    }
    bool Text(size_t i, std::string& out) {
        if (!m_tokens[i].quoted) return Fail("expects a quoted text");
        out = m_tokens[i].text;
        return true;
    }
    // The line replaces the whole list instead of adding to it, and a line without values gives an
    // empty list.
    bool Texts(std::vector<std::string>& out) {
        out.clear();
        for (size_t i = 1; i <= Count(); ++i)
            if (!Text(i, out.emplace_back())) return false;
        return true;
    }
    // Takes three tokens beginning at i, so the next value of a line stands at i + 3.
    bool Vector(size_t i, CVector& out) { return Float(i, out.x) && Float(i + 1, out.y) && Float(i + 2, out.z); }

    // One-value and fixed-count forms.
    Outcome OneFloat(float& out) { return Done(Expect(1) && Float(1, out)); }
    Outcome OneInt(int32_t& out) { return Done(Expect(1) && Int(1, out)); }
    Outcome OneByte(uint8_t& out) { return Done(Expect(1) && Byte(1, out)); }
    Outcome OneByteInt(int32_t& out) { return Done(Expect(1) && ByteInt(1, out)); }
    Outcome OneText(std::string& out) { return Done(Expect(1) && Text(1, out)); }
    Outcome OneVector(CVector& out) { return Done(Expect(3) && Vector(1, out)); }
    Outcome AllTexts(std::vector<std::string>& out) { return Done(Texts(out)); }
    static Outcome Done(bool ok) { return ok ? Outcome::kDone : Outcome::kFailed; }

private:
    const std::vector<Token>& m_tokens;
    int m_line;
    std::string& m_error;
};

// The named values of a unit's statistics block; bytes outside them are
// given one by one.
struct StatField {
    const char* name;
    // Offset in bytes from the start of the snapshot's raw array.
    int32_t offset;
    char kind;  // 'i' int32, 'f' float, 'b' byte
    // Number of values, not of bytes; Width turns it into bytes.
    int count;
};
// UnitField reads by this table and PrintStatistics prints by it, so one row serves both
// directions. A row's whole width must lie inside the raw array, as neither of them checks the
// offset. Rows are printed in the order given here.
constexpr StatField kStatFields[] = {
    {"hitPoints", CUnitSnapshot::kHitPoints, 'i', 1},
    {"maxHitPoints", CUnitSnapshot::kMaxHitPoints, 'i', 1},
    {"mana", CUnitSnapshot::kMana, 'i', 1},
    {"maxMana", CUnitSnapshot::kMaxMana, 'i', 1},
    {"moveSpeed", CUnitSnapshot::kMoveSpeed, 'f', 1},
    {"actions", CUnitSnapshot::kActions, 'f', 1},
    {"speedValues", CUnitSnapshot::kSpeedValues, 'f', 7},
    {"modelValue", CUnitSnapshot::kModelValue, 'i', 1},
    {"standClass", CUnitSnapshot::kStandClass, 'b', 1},
    {"lowClass", CUnitSnapshot::kLowClass, 'b', 1},
    {"naturalValues", CUnitSnapshot::kNaturalValues, 'f', 6},
    {"shareBytes", CUnitSnapshot::kShareBytes, 'b', CUnitSnapshot::kShareByteCount},
    {"absorptionLevel", CUnitSnapshot::kAbsorptionLevel, 'b', 1},
    {"pairsA", CUnitSnapshot::kPairsA, 'f', 6},
    {"pairsB", CUnitSnapshot::kPairsB, 'f', 6},
    {"craftSkills", CUnitSnapshot::kCraftSkills, 'b', 3},
};
constexpr const char* kStatisticsByte = "statisticsByte";

// Compares without regard to case. The length is tested first so that std::equal stays inside both
// texts, and the cast is needed because std::tolower is undefined for negative char values.
bool IsObjectKindName(std::string_view name) {
    constexpr std::string_view kObject = "object";
    return name.size() == kObject.size() &&
           std::equal(name.begin(), name.end(), kObject.begin(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

// Seven values of kind 'f' take 28 bytes, three of kind 'b' take 3.
int32_t Width(const StatField& field) { return (field.kind == 'b' ? 1 : 4) * field.count; }

// A turn value is a float's bits; one that is not a number is given as its
// bits in hexadecimal.
bool ParseBits(Args& args, size_t i, uint32_t& bits, const std::vector<Token>& tokens) {
    const std::string& text = tokens[i].text;
    // The hexadecimal form can carry bits such as 0x7FC00000, which is not a number. A plain 1
    // goes through the float branch and is stored as 0x3F800000. At least one character must
    // follow the prefix, otherwise the text is tried as a float.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        int64_t v = 0;
        if (!args.Integer(i, 0, UINT32_MAX, v)) return false;
        bits = static_cast<uint32_t>(v);
        return true;
    }
    float f = 0.0f;
    if (!args.Float(i, f)) return false;
    bits = std::bit_cast<uint32_t>(f);
    return true;
}

class Parser {
public:
    // The file and the error text are borrowed from the caller and filled in place, while the
    // folder is copied.
    Parser(const std::filesystem::path& folder, CMobFile& file, std::string& error)
        : m_folder(folder), m_file(file), m_error(error) {}

    // One line's tokens (not empty, the first a word).
    bool Line(std::vector<Token> tokens, int line) {
        // The tokens must be stored before Args is built, because Args refers to m_tokens and
        // PointField and ObjectField read it directly.
        m_tokens = std::move(tokens);
        Args args(m_tokens, line, m_error);
        // StartsSection returns true for a section word even when its values are wrong, so the
        // error text decides between success and failure. This needs an empty error text at the
        // start. As section words are tested first, a field with the same name as one would never
        // be reached.
        if (StartsSection(args)) return m_error.empty();
        Outcome outcome = Outcome::kUnknown;
        if (m_point) outcome = PointField(args);
        if (outcome == Outcome::kUnknown && m_behaviour) outcome = BehaviourField(args);
        if (outcome == Outcome::kUnknown && m_entry) outcome = EntryField(args);
        if (outcome == Outcome::kUnknown && m_section == kEnvironment) outcome = EnvironmentField(args);
        if (outcome == Outcome::kUnknown && m_section == kRelations) outcome = RelationsField(args);
        if (outcome == Outcome::kUnknown) return args.Fail("is not known here");
        return outcome == Outcome::kDone;
    }

private:
    // Entry fields are dispatched by m_entry being set, not by comparing the section with kEntry.
    enum Section { kNone, kEnvironment, kRelations, kEntry };

    // All three pointers are dropped together. If one were kept, fields after the new section word
    // could still land in the previous entry.
    void Begin(Section section) {
        m_section = section;
        m_entry = nullptr;
        m_behaviour = nullptr;
        m_point = nullptr;
    }

    // The result says whether the word belongs to a section, not whether the line was good; Line
    // reads that from the error text.
    bool StartsSection(Args& args) {
        const std::string& word = args.Word();
        // The words of the text and the chunk kinds do not always match by name: "campfire" makes
        // a kTrap entry. PrintEntry has to write these same words.
        static const std::pair<const char*, uint32_t> kEntries[] = {
            {"object", mobchunk::kObject},   {"unit", mobchunk::kUnit},   {"campfire", mobchunk::kTrap},
            {"magicTrap", mobchunk::kMagicTrap}, {"lever", mobchunk::kLever}, {"light", mobchunk::kLight},
            {"sound", mobchunk::kSound},     {"particles", mobchunk::kParticles},
        };
        for (const auto& [name, id] : kEntries) {
            if (word != name) continue;
            if (!args.Expect(0)) return true;
            Begin(kEntry);
            // MakeMobEntry supplies the starting values of the entry. PrintEntry compares with an
            // entry made the same way, so fields left out of the text come back with the same
            // values.
            m_file.entries.push_back(MakeMobEntry(id));
            // The plain pointer stays valid when the list grows, because growing moves only the
            // unique_ptrs and not the entries they own.
            m_entry = m_file.entries.back().get();
            return true;
        }
        if (word == "environment") {
            if (!args.Expect(0)) return true;
            Begin(kEnvironment);
            // A second "environment" line reopens the first block, and values already read stay
            // unless they are given again.
            if (!m_file.environment) m_file.environment = CMobEnvironment{};
            return true;
        }
        if (word == "relations") {
            if (!args.Expect(0)) return true;
            Begin(kRelations);
            // Set even if no relation follows, so that an empty section is still printed by
            // FormatMobText.
            m_file.hasRelations = true;
            return true;
        }
        if (word == "relationsOn" || word == "relationsOff") {
            if (!args.Expect(0)) return true;
            // These words take no fields. With no section open, a field line that follows is
            // reported as not known.
            Begin(kNone);
            const bool on = word == "relationsOn";
            // The marker is kept beside the flag because FormatMobText prints neither word while
            // the marker is 0.
            m_file.relationsMarker = on ? mobchunk::kRelationsOn : mobchunk::kRelationsOff;
            m_file.relationsOn = on;
            return true;
        }
        if (word == "script" || word == "scriptFile" || word == "scrambledScript" || word == "scrambledScriptFile") {
            Begin(kNone);
            // The scrambled forms take the seed as a second value; the plain ones take the text or
            // file name alone.
            const bool scrambled = word.starts_with("scrambled");
            if (!args.Expect(scrambled ? 2 : 1)) return true;
            std::string text;
            if (!args.Text(1, text)) return true;
            // The file name is resolved against the folder given to ParseMobText, and the contents
            // take the place of the name. The name itself is not kept, so printing puts the script
            // into the text as a quoted value.
            if (word.ends_with("File")) {
                std::string contents;
                if (!platform::ReadWholeFile(m_folder / text, contents)) {
                    args.Fail("names a file that cannot be read");
                    return true;
                }
                text = std::move(contents);
            }
            m_file.script = std::move(text);
            m_file.scriptForm = scrambled ? CMobFile::kScrambledScript : CMobFile::kPlainScript;
            if (scrambled) {
                int32_t seed = 0;
                if (!args.Int(2, seed)) return true;
                // Int accepts the full unsigned range and the cast restores it: 4294967295 is read
                // as -1 and becomes 4294967295 again.
                m_file.scriptSeed = static_cast<uint32_t>(seed);
            }
            return true;
        }
        return false;
    }

    Outcome EnvironmentField(Args& args) {
        // The optional is sure to hold a value here, since StartsSection fills it whenever it
        // opens this section.
        CMobEnvironment& e = *m_file.environment;
        const std::string& w = args.Word();
        if (w == "wind") return args.OneVector(e.windDirection);
        if (w == "windStrength") return args.OneFloat(e.windStrength);
        if (w == "hour") return args.OneFloat(e.hour);
        if (w == "spare") return Args::Done(args.Expect(2) && args.Float(1, e.spareA) && args.Float(2, e.spareB));
        return Outcome::kUnknown;
    }

    Outcome RelationsField(Args& args) {
        const std::string& w = args.Word();
        if (w == "relation") {
            int64_t i = 0, j = 0;
            int32_t value = 0;
            if (!args.Expect(3) || !args.Integer(1, 0, 31, i) || !args.Integer(2, 0, 31, j) || !args.Int(3, value))
                return Outcome::kFailed;
            // The table is stored row by row with 32 columns: "relation 2 5" sets element 32 * 2 +
            // 5 = 69. The limits of 0 to 31 on both indexes keep the result within 0 to 1023.
            m_file.relations.values[static_cast<size_t>(32 * i + j)] = value;
            return Outcome::kDone;
        }
        // Names are added behind those a default table already has, and FormatMobText therefore
        // prints only the ones past that number.
        if (w == "name") return args.OneText(m_file.relations.names.emplace_back());
        return Outcome::kUnknown;
    }

    // Handles the single word that needs an open waypoint; everything else goes back to Line for
    // the outer levels. The six values are x, y, a third coordinate, the wait, the turn and the
    // rest flags.
    Outcome PointField(Args& args) {
        if (args.Word() != "look") return Outcome::kUnknown;
        CSetupLook look;
        CVector at;
        int64_t wait = 0;
        if (!args.Expect(6) || !args.Vector(1, at) || !args.Integer(4, INT16_MIN, INT16_MAX, wait) ||
            !ParseBits(args, 5, look.turn, m_tokens) || !args.Byte(6, look.restFlags))
            return Outcome::kFailed;
        look.x = at.x;
        look.y = at.y;
        // The third coordinate is stored as well, so that PrintBehaviour can write it back
        // unchanged.
        look.unused = at.z;
        look.wait = static_cast<int16_t>(wait);
        m_point->looks.push_back(look);
        return Outcome::kDone;
    }

    Outcome BehaviourField(Args& args) {
        CUnitAISetup& b = *m_behaviour;
        const std::string& w = args.Word();
        if (w == "point") {
            CVector at;
            if (!args.Expect(3) || !args.Vector(1, at)) return Outcome::kFailed;
            // Adding a waypoint may move the earlier ones in memory, so m_point is set anew each
            // time and no older pointer is used afterwards.
            m_point = &b.waypoints.emplace_back();
            m_point->position = at;
            return Outcome::kDone;
        }
        if (w == "motivation") return args.OneInt(b.kind);
        if (w == "routeLoop") return args.OneByteInt(b.looped);
        if (w == "active") {
            uint8_t on = 0;
            if (args.OneByte(on) != Outcome::kDone) return Outcome::kFailed;
            // Only the activate bit changes, and any non-zero value sets it. The other flag bits
            // stay as they were.
            b.flags = on ? (b.flags | CUnitAISetup::kFlagActivate) : (b.flags & ~CUnitAISetup::kFlagActivate);
            return Outcome::kDone;
        }
        if (w == "guardRadius") return args.OneFloat(b.radius);
        if (w == "spareDistance") return args.OneFloat(b.spareFloat);
        if (w == "alarm") return args.OneByteInt(b.alarmId);
        if (w == "alarmResponse") return args.OneByteInt(b.enabled);
        if (w == "callForHelp") return args.OneFloat(b.callForHelpRadius);
        if (w == "alarmTrigger") return args.OneByteInt(b.alarmMode);
        if (w == "reaction") return args.OneByteInt(b.reaction);
        return Outcome::kUnknown;
    }

    // Asks the fields of the exact type first, then the shared ones. Units, traps, magic traps and
    // levers are also CMobObjects, so words their own method does not know go on to ObjectField
    // and from there to SourceField. Lights, sounds and particles have no object part and start
    // with SourceField.
    Outcome EntryField(Args& args) {
        if (auto* unit = dynamic_cast<CMobUnit*>(m_entry)) {
            if (Outcome o = UnitField(*unit, args); o != Outcome::kUnknown) return o;
        } else if (auto* trap = dynamic_cast<CMobTrap*>(m_entry)) {
            if (Outcome o = TrapField(*trap, args); o != Outcome::kUnknown) return o;
        } else if (auto* magic = dynamic_cast<CMobMagicTrap*>(m_entry)) {
            if (Outcome o = MagicTrapField(magic->block, args); o != Outcome::kUnknown) return o;
        } else if (auto* lever = dynamic_cast<CMobLever*>(m_entry)) {
            if (Outcome o = LeverField(lever->block, args); o != Outcome::kUnknown) return o;
        }
        if (auto* object = dynamic_cast<CMobObject*>(m_entry)) return ObjectField(*object, args);
        if (Outcome o = SourceField(args); o != Outcome::kUnknown) return o;
        if (auto* light = dynamic_cast<CMobLightSource*>(m_entry)) return LightField(*light, args);
        if (auto* sound = dynamic_cast<CMobSoundSource*>(m_entry)) return SoundField(*sound, args);
        if (auto* particles = dynamic_cast<CMobParticleSource*>(m_entry)) return ParticleField(*particles, args);
        return Outcome::kUnknown;
    }

    Outcome ObjectField(CMobObject& o, Args& args) {
        const std::string& w = args.Word();
        if (w == "kind") {
            if (!args.Expect(1)) return Outcome::kFailed;
            int64_t code = 0;
            // ParseInteger is called directly because Args::Integer would record an error for a
            // name, while here a value that is no number is simply looked up as a name.
            if (dbtext::ParseInteger(m_tokens[1], INT32_MIN, INT32_MAX, code))
                o.kind = static_cast<int32_t>(code);
            else
                o.kind = MobKindFromName(m_tokens[1].text);
            // Unknown names fall back to the stuff kind in the game; in a
            // source they are typing slips.
            if (o.kind == kMobObject && !IsObjectKindName(m_tokens[1].text))
                return Args::Done(args.Fail("names no kind"));
            return Outcome::kDone;
        }
        if (w == "name") return args.OneText(o.name);
        if (w == "model") return args.OneText(o.model);
        if (w == "hitPointPrototype") return args.OneText(o.hitPointPrototype);
        if (w == "typeNumber") return args.OneInt(o.typeNumber);
        if (w == "scale") return args.OneVector(o.scale);
        if (w == "named") return args.OneByte(o.namedFlag);
        if (w == "shadow") return args.OneByte(o.shadowFlag);
        if (w == "player") return args.OneByte(o.playerNumber);
        if (w == "primaryTexture") return args.OneText(o.primaryTexture);
        if (w == "secondaryTexture") return args.OneText(o.secondaryTexture);
        if (w == "bodyParts") return args.AllTexts(o.bodyParts);
        if (w == "orientation") {
            CQuaternion& q = o.orientation;
            // The real part w comes first, in the same order in which PrintObject writes it.
            return Args::Done(args.Expect(4) && args.Float(1, q.w) && args.Float(2, q.x) && args.Float(3, q.y) &&
                              args.Float(4, q.z));
        }
        return SourceField(args);
    }

    // The fields every entry has.
    Outcome SourceField(Args& args) {
        // Reached from EntryField directly or at the end of ObjectField, in both cases with
        // m_entry set.
        const std::string& w = args.Word();
        if (w == "id") return args.OneInt(m_entry->id);
        if (w == "position") return args.OneVector(m_entry->position);
        if (w == "firstNote") return args.OneText(m_entry->firstNote);
        if (w == "secondNote") return args.OneText(m_entry->secondNote);
        return Outcome::kUnknown;
    }

    Outcome TrapField(CMobTrap& t, Args& args) {
        const std::string& w = args.Word();
        if (w == "fireRadius") return args.OneFloat(t.fireRadius);
        if (w == "firePoint") return args.OneVector(t.firePoint);
        if (w == "fireSound") return args.OneText(t.fireSound);
        return Outcome::kUnknown;
    }

    Outcome MagicTrapField(CMagicTrapBlock& b, Args& args) {
        const std::string& w = args.Word();
        if (w == "targetMask") return args.OneInt(b.targetMask);
        if (w == "spell") return args.OneText(b.spellName);
        if (w == "period") return args.OneInt(b.period);
        if (w == "singleTarget") return args.OneByte(b.singleTarget);
        if (w == "area") {
            // Areas and targets add up line by line, in file order, unlike the list fields, which
            // are replaced as a whole.
            CTrapArea& a = b.areas.emplace_back();
            return Args::Done(args.Expect(3) && args.Float(1, a.x) && args.Float(2, a.y) && args.Float(3, a.radius));
        }
        if (w == "target") {
            CTrapPoint& p = b.fixedTargets.emplace_back();
            return Args::Done(args.Expect(2) && args.Float(1, p.x) && args.Float(2, p.y));
        }
        return Outcome::kUnknown;
    }

    Outcome LeverField(CLeverBlock& b, Args& args) {
        const std::string& w = args.Word();
        if (w == "lock")
            return Args::Done(args.Expect(3) && args.Int(1, b.lock.mask) && args.Int(2, b.lock.keyId) &&
                              args.Int(3, b.lock.level));
        // The two state values go through the byte form, so only 0 to 255 can be given, and the
        // printer masks them to match.
        if (w == "state") return args.OneByteInt(b.state);
        if (w == "states") return args.OneByteInt(b.states);
        if (w == "cycle") return args.OneByte(b.cycle);
        if (w == "flagA") return args.OneByte(b.flagA);
        if (w == "flagB") return args.OneByte(b.flagB);
        return Outcome::kUnknown;
    }

    Outcome UnitField(CMobUnit& u, Args& args) {
        const std::string& w = args.Word();
        CUnitSnapshot& s = u.snapshot;
        // Opens the next free behaviour slot. Slots are told apart only by the order of these
        // lines, so the third "behaviour" line fills the third slot whatever the first two
        // contain.
        if (w == "behaviour") {
            if (!args.Expect(0)) return Outcome::kFailed;
            // The message states the limit in words, so it has to be changed together with
            // kBehaviours.
            if (u.behaviourCount >= CMobUnit::kBehaviours) return Args::Done(args.Fail("is given more than five times"));
            m_behaviour = &u.behaviours[static_cast<size_t>(u.behaviourCount++)];
            // Without this, a "look" line before the first "point" would be added to a waypoint of
            // the previous behaviour.
            m_point = nullptr;
            return Outcome::kDone;
        }
        if (w == "prototype") return args.OneText(u.prototypeName);
        if (w == "switch") return args.OneByte(s.switchByte);
        if (w == "backpack") return args.AllTexts(s.backpack);
        if (w == "quickItems") return args.AllTexts(s.quickItems);
        if (w == "spells") return args.AllTexts(s.spells);
        if (w == "weapons") return args.AllTexts(s.weapons);
        if (w == "armour") return args.AllTexts(s.armour);
        // Writes one byte at a given offset, for parts of the block without a name. It may also
        // hit a named field, in which case the later line wins.
        if (w == kStatisticsByte) {
            int64_t offset = 0;
            uint8_t value = 0;
            if (!args.Expect(2) || !args.Integer(1, 0, CUnitSnapshot::kRawSize - 1, offset) || !args.Byte(2, value))
                return Outcome::kFailed;
            s.raw[static_cast<size_t>(offset)] = value;
            return Outcome::kDone;
        }
        for (const StatField& field : kStatFields) {
            if (w != field.name) continue;
            // A named field must be given whole: "speedValues" takes exactly seven numbers.
            if (!args.Expect(static_cast<size_t>(field.count))) return Outcome::kFailed;
            for (int i = 0; i < field.count; ++i) {
                // Token 0 is the keyword, so value i stands at token i + 1.
                const size_t at = static_cast<size_t>(i + 1);
                if (field.kind == 'b') {
                    if (!args.Byte(at, s.raw[static_cast<size_t>(field.offset + i)])) return Outcome::kFailed;
                } else if (field.kind == 'f') {
                    float v = 0.0f;
                    if (!args.Float(at, v)) return Outcome::kFailed;
                    // The offset counts bytes and a float takes four, so the third speed value
                    // lies 8 bytes after the first.
                    s.SetFloat(field.offset + 4 * i, v);
                } else {
                    int32_t v = 0;
                    if (!args.Int(at, v)) return Outcome::kFailed;
                    s.SetInt(field.offset + 4 * i, v);
                }
            }
            return Outcome::kDone;
        }
        return Outcome::kUnknown;
    }

    Outcome LightField(CMobLightSource& l, Args& args) {
        const std::string& w = args.Word();
        if (w == "colour") return args.OneVector(l.colour);
        if (w == "enabled") return args.OneByte(l.enabledByte);
        if (w == "radius") return args.OneFloat(l.radius);
        return Outcome::kUnknown;
    }

    Outcome SoundField(CMobSoundSource& s, Args& args) {
        const std::string& w = args.Word();
        if (w == "waves") return args.AllTexts(s.waves);
        if (w == "inner") return args.OneInt(s.innerDistance);
        if (w == "outer") return args.OneInt(s.outerDistance);
        if (w == "shortestPause") return args.OneInt(s.shortestPause);
        if (w == "longestPause") return args.OneInt(s.longestPause);
        if (w == "ambient") return args.OneByte(s.ambient);
        if (w == "secondFlag") return args.OneByte(s.secondFlag);
        return Outcome::kUnknown;
    }

    Outcome ParticleField(CMobParticleSource& p, Args& args) {
        const std::string& w = args.Word();
        if (w == "type") {
            int64_t type = 0;
            // Types outside the first and last particle type are refused here with an error that
            // names the line.
            if (!args.Expect(1) || !args.Integer(1, kFirstParticleType, kLastParticleType, type))
                return Outcome::kFailed;
            p.particleType = static_cast<int32_t>(type);
            return Outcome::kDone;
        }
        if (w == "size") return args.OneFloat(p.particleSize);
        return Outcome::kUnknown;
    }

    // The tokens of the line being read (for values read in more than one way).
    std::vector<Token> m_tokens;
    std::filesystem::path m_folder;
    CMobFile& m_file;
    std::string& m_error;
    Section m_section = kNone;
    // Points into an entry owned by m_file; null while no entry section is open.
    CMobEntry* m_entry = nullptr;
    // Points into the current unit's behaviours; null until the unit's first "behaviour" line.
    CUnitAISetup* m_behaviour = nullptr;
    // Points into the waypoints of m_behaviour, so it has to be cleared or replaced whenever
    // m_behaviour changes.
    CSetupWaypoint* m_point = nullptr;
};

// ---------------------------------------------------------------- printing

class Printer {
public:
    // Text goes straight to the borrowed string without a buffer, so FormatMobText can append its
    // script lines to the same string and keep the order.
    explicit Printer(std::string& out) : m_out(out) {}

    void Keyword(const char* word) { m_out += std::string(word) + '\n'; }
    // Each indent level is two spaces: 1 for entry fields, 2 for behaviour fields, 3 for looks.
    // This is for the reader only, as Parser goes by the order of the lines. Without values no
    // trailing space is written.
    void Field(const char* name, const std::string& values, int indent = 1) {
        m_out.append(static_cast<size_t>(2 * indent), ' ');
        m_out += name;
        if (!values.empty()) m_out += ' ' + values;
        m_out += '\n';
    }

    static std::string N(float v) { return dbtext::Number(v); }
    // Byte fields use this overload as well, since they promote to int, and so appear as numbers
    // and not as characters.
    static std::string N(int32_t v) { return std::to_string(v); }
    static std::string Q(const std::string& text) { return dbtext::Quote(text); }
    static std::string V(const CVector& v) { return N(v.x) + ' ' + N(v.y) + ' ' + N(v.z); }
    static std::string Qs(const std::vector<std::string>& texts) {
        std::string out;
        for (const std::string& t : texts) out += (out.empty() ? "" : " ") + Q(t);
        return out;
    }

private:
    std::string& m_out;
};

// Compares bits instead of values. With == a -0 would pass for the default 0 and be left out,
// while a value that is not a number would differ even from itself.
bool Same(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }
bool Same(const CVector& a, const CVector& b) { return Same(a.x, b.x) && Same(a.y, b.y) && Same(a.z, b.z); }

// The last parameter is a freshly made entry of the same type. A field is written only where it
// differs, since the parser starts from the same values.
void PrintSource(Printer& p, const CMobEntry& e, const CMobEntry& d) {
    if (e.id != d.id) p.Field("id", Printer::N(e.id));
    if (!Same(e.position, d.position)) p.Field("position", Printer::V(e.position));
    if (e.firstNote != d.firstNote) p.Field("firstNote", Printer::Q(e.firstNote));
    if (e.secondNote != d.secondNote) p.Field("secondNote", Printer::Q(e.secondNote));
}

void PrintObject(Printer& p, const CMobObject& o, const CMobObject& d) {
    PrintSource(p, o, d);
    if (o.kind != d.kind) {
        const std::string name = MobKindName(o.kind);
        // The name is used only if it reads back as the same code. A code without a name, or one
        // whose name leads to another code, is written as a number.
        p.Field("kind", !name.empty() && MobKindFromName(name) == o.kind ? name : Printer::N(o.kind));
    }
    if (o.name != d.name) p.Field("name", Printer::Q(o.name));
    if (o.model != d.model) p.Field("model", Printer::Q(o.model));
    if (o.hitPointPrototype != d.hitPointPrototype) p.Field("hitPointPrototype", Printer::Q(o.hitPointPrototype));
    if (o.typeNumber != d.typeNumber) p.Field("typeNumber", Printer::N(o.typeNumber));
    if (!Same(o.scale, d.scale)) p.Field("scale", Printer::V(o.scale));
    const CQuaternion& q = o.orientation;
    // The orientation is measured against no rotation, 1 0 0 0, and not against the default entry.
    if (!(Same(q.w, 1.0f) && Same(q.x, 0.0f) && Same(q.y, 0.0f) && Same(q.z, 0.0f)))
        p.Field("orientation", Printer::N(q.w) + ' ' + Printer::N(q.x) + ' ' + Printer::N(q.y) + ' ' + Printer::N(q.z));
    if (o.namedFlag != d.namedFlag) p.Field("named", Printer::N(o.namedFlag));
    if (o.shadowFlag != d.shadowFlag) p.Field("shadow", Printer::N(o.shadowFlag));
    if (o.playerNumber != d.playerNumber) p.Field("player", Printer::N(o.playerNumber));
    if (o.primaryTexture != d.primaryTexture) p.Field("primaryTexture", Printer::Q(o.primaryTexture));
    if (o.secondaryTexture != d.secondaryTexture) p.Field("secondaryTexture", Printer::Q(o.secondaryTexture));
    if (!o.bodyParts.empty()) p.Field("bodyParts", Printer::Qs(o.bodyParts));
}

// Tells whether a slot can be dropped from the end of the list. Waypoints are not compared, so a
// slot that has any counts as different. For the byte fields and flags only the part that the text
// can express is looked at: 0x1FF and 0xFF are equal here.
bool SameBehaviour(const CUnitAISetup& a, const CUnitAISetup& b) {
    return a.kind == b.kind && a.waypoints.empty() && b.waypoints.empty() && (a.looped & 0xFF) == (b.looped & 0xFF) &&
           (a.flags & CUnitAISetup::kFlagActivate) == (b.flags & CUnitAISetup::kFlagActivate) && Same(a.radius, b.radius) &&
           Same(a.spareFloat, b.spareFloat) && (a.alarmId & 0xFF) == (b.alarmId & 0xFF) &&
           (a.enabled & 0xFF) == (b.enabled & 0xFF) && Same(a.callForHelpRadius, b.callForHelpRadius) &&
           (a.alarmMode & 0xFF) == (b.alarmMode & 0xFF) && (a.reaction & 0xFF) == (b.reaction & 0xFF);
}

// The bare "behaviour" line is written even when nothing else differs, because it is what opens
// the slot on reading.
void PrintBehaviour(Printer& p, const CUnitAISetup& b, const CUnitAISetup& d) {
    p.Field("behaviour", "");
    // Keeps the number within the 0 to 255 that ByteInt accepts: -1 is written as 255.
    const auto byte = [](int32_t v) { return std::to_string(v & 0xFF); };
    if (b.kind != d.kind) p.Field("motivation", Printer::N(b.kind), 2);
    if ((b.looped & 0xFF) != (d.looped & 0xFF)) p.Field("routeLoop", byte(b.looped), 2);
    if (b.flags & CUnitAISetup::kFlagActivate) p.Field("active", "1", 2);
    if (!Same(b.radius, d.radius)) p.Field("guardRadius", Printer::N(b.radius), 2);
    if (!Same(b.spareFloat, d.spareFloat)) p.Field("spareDistance", Printer::N(b.spareFloat), 2);
    if ((b.alarmId & 0xFF) != (d.alarmId & 0xFF)) p.Field("alarm", byte(b.alarmId), 2);
    if ((b.enabled & 0xFF) != (d.enabled & 0xFF)) p.Field("alarmResponse", byte(b.enabled), 2);
    if (!Same(b.callForHelpRadius, d.callForHelpRadius)) p.Field("callForHelp", Printer::N(b.callForHelpRadius), 2);
    if ((b.alarmMode & 0xFF) != (d.alarmMode & 0xFF)) p.Field("alarmTrigger", byte(b.alarmMode), 2);
    if ((b.reaction & 0xFF) != (d.reaction & 0xFF)) p.Field("reaction", byte(b.reaction), 2);
    for (const CSetupWaypoint& point : b.waypoints) {
        // The point must come before its looks, because the parser attaches a look to the last
        // point read.
        p.Field("point", Printer::V(point.position), 2);
        for (const CSetupLook& look : point.looks) {
            const float turn = std::bit_cast<float>(look.turn);
            char bits[16];
            std::snprintf(bits, sizeof bits, "0x%08" PRIX32, look.turn);
            // The comparison of turn with itself is false only for a value that is not a number.
            // Such a turn is written as eight hexadecimal digits, the form ParseBits recognises.
            // The buffer of 16 holds the ten characters and the closing zero.
            const std::string turnText = turn == turn ? Printer::N(turn) : std::string(bits);
            p.Field("look",
                    Printer::V(CVector(look.x, look.y, look.unused)) + ' ' + std::to_string(look.wait) + ' ' +
                        turnText + ' ' + std::to_string(look.restFlags),
                    3);
        }
    }
}

// Writes the named fields first and then the remaining non-zero bytes one by one, so that no
// non-zero byte of the block is lost.
void PrintStatistics(Printer& p, const CUnitSnapshot& s) {
    std::array<bool, CUnitSnapshot::kRawSize> covered{};
    for (const StatField& field : kStatFields) {
        bool any = false;
        for (int32_t i = 0; i < Width(field); ++i) {
            // Marked even if the field turns out to be all zero and is skipped, so the second loop
            // visits only bytes outside the table.
            covered[static_cast<size_t>(field.offset + i)] = true;
            // The test is on bytes, so a float of -0 counts as set because of its sign bit and is
            // printed.
            any = any || s.raw[static_cast<size_t>(field.offset + i)] != 0;
        }
        if (!any) continue;
        std::string values;
        for (int i = 0; i < field.count; ++i) {
            if (i) values += ' ';
            if (field.kind == 'b')
                values += std::to_string(s.raw[static_cast<size_t>(field.offset + i)]);
            else if (field.kind == 'f')
                values += Printer::N(s.GetFloat(field.offset + 4 * i));
            else
                values += Printer::N(s.GetInt(field.offset + 4 * i));
        }
        p.Field(field.name, values);
    }
    // Each line carries the offset and the value, the order in which UnitField reads them.
    for (size_t i = 0; i < s.raw.size(); ++i)
        if (!covered[i] && s.raw[i] != 0) p.Field(kStatisticsByte, std::to_string(i) + ' ' + std::to_string(s.raw[i]));
}

// Finds the entry's type, writes its section word and then the fields that need writing. The casts
// run from the special types to the general one: a unit is also a CMobObject, and testing that
// first would print it as a plain object and lose its own fields.
void PrintEntry(Printer& p, const CMobEntry& entry) {
    // Made from the entry's own chunk id, so it has the same type and the static casts below hold.
    const std::unique_ptr<CMobEntry> defaults = MakeMobEntry(entry.GetChunkId());
    if (const auto* unit = dynamic_cast<const CMobUnit*>(&entry)) {
        const auto& d = static_cast<const CMobUnit&>(*defaults);
        p.Keyword("unit");
        PrintObject(p, *unit, d);
        if (unit->prototypeName != d.prototypeName) p.Field("prototype", Printer::Q(unit->prototypeName));
        const CUnitSnapshot& s = unit->snapshot;
        if (s.switchByte) p.Field("switch", Printer::N(s.switchByte));
        PrintStatistics(p, s);
        const std::pair<const char*, const std::vector<std::string>*> lists[] = {
            {"armour", &s.armour}, {"weapons", &s.weapons}, {"spells", &s.spells},
            {"quickItems", &s.quickItems}, {"backpack", &s.backpack}};
        // The lists are compared with empty, not with the defaults.
        for (const auto& [name, list] : lists)
            if (!list->empty()) p.Field(name, Printer::Qs(*list));
        // Counts the slots up to the last one that differs from its default. If only the third
        // differs, last is 3 and three "behaviour" lines are written, the first two without
        // fields; otherwise the third would move to the first slot on reading.
        size_t last = 0;
        for (size_t i = 0; i < unit->behaviours.size(); ++i)
            if (!SameBehaviour(unit->behaviours[i], d.behaviours[i])) last = i + 1;
        for (size_t i = 0; i < last; ++i) PrintBehaviour(p, unit->behaviours[i], d.behaviours[i]);
    } else if (const auto* trap = dynamic_cast<const CMobTrap*>(&entry)) {
        const auto& d = static_cast<const CMobTrap&>(*defaults);
        // The word has to match the one that StartsSection maps to kTrap, although the type is
        // called a trap.
        p.Keyword("campfire");
        PrintObject(p, *trap, d);
        if (!Same(trap->fireRadius, d.fireRadius)) p.Field("fireRadius", Printer::N(trap->fireRadius));
        if (!Same(trap->firePoint, d.firePoint)) p.Field("firePoint", Printer::V(trap->firePoint));
        if (trap->fireSound != d.fireSound) p.Field("fireSound", Printer::Q(trap->fireSound));
    } else if (const auto* magic = dynamic_cast<const CMobMagicTrap*>(&entry)) {
        const auto& d = static_cast<const CMobMagicTrap&>(*defaults);
        const CMagicTrapBlock& b = magic->block;
        p.Keyword("magicTrap");
        PrintObject(p, *magic, d);
        if (b.targetMask != d.block.targetMask) p.Field("targetMask", Printer::N(b.targetMask));
        if (!b.spellName.empty()) p.Field("spell", Printer::Q(b.spellName));
        if (b.period != d.block.period) p.Field("period", Printer::N(b.period));
        if (b.singleTarget) p.Field("singleTarget", Printer::N(b.singleTarget));
        // The radius travels as the third component only to reuse the vector format, which gives
        // the three numbers that an "area" line expects.
        for (const CTrapArea& a : b.areas) p.Field("area", Printer::V(CVector(a.x, a.y, a.radius)));
        for (const CTrapPoint& t : b.fixedTargets) p.Field("target", Printer::N(t.x) + ' ' + Printer::N(t.y));
    } else if (const auto* lever = dynamic_cast<const CMobLever*>(&entry)) {
        const auto& d = static_cast<const CMobLever&>(*defaults);
        const CLeverBlock& b = lever->block;
        p.Keyword("lever");
        PrintObject(p, *lever, d);
        const CLockRecord& l = b.lock;
        // One differing part is enough to write all three, because the "lock" line is accepted
        // only with three values.
        if (l.mask != d.block.lock.mask || l.keyId != d.block.lock.keyId || l.level != d.block.lock.level)
            p.Field("lock", Printer::N(l.mask) + ' ' + Printer::N(l.keyId) + ' ' + Printer::N(l.level));
        if ((b.state & 0xFF) != 0) p.Field("state", std::to_string(b.state & 0xFF));
        if ((b.states & 0xFF) != (d.block.states & 0xFF)) p.Field("states", std::to_string(b.states & 0xFF));
        if (b.cycle) p.Field("cycle", Printer::N(b.cycle));
        if (b.flagA) p.Field("flagA", Printer::N(b.flagA));
        if (b.flagB) p.Field("flagB", Printer::N(b.flagB));
    } else if (const auto* object = dynamic_cast<const CMobObject*>(&entry)) {
        // Reached only by objects that are none of the four special types above.
        p.Keyword("object");
        PrintObject(p, *object, static_cast<const CMobObject&>(*defaults));
    } else if (const auto* light = dynamic_cast<const CMobLightSource*>(&entry)) {
        const auto& d = static_cast<const CMobLightSource&>(*defaults);
        p.Keyword("light");
        // From here on the entries are not CMobObjects, so only the shared source fields are
        // written before their own.
        PrintSource(p, *light, d);
        if (!Same(light->colour, d.colour)) p.Field("colour", Printer::V(light->colour));
        if (light->enabledByte != d.enabledByte) p.Field("enabled", Printer::N(light->enabledByte));
        if (!Same(light->radius, d.radius)) p.Field("radius", Printer::N(light->radius));
    } else if (const auto* sound = dynamic_cast<const CMobSoundSource*>(&entry)) {
        const auto& d = static_cast<const CMobSoundSource&>(*defaults);
        p.Keyword("sound");
        PrintSource(p, *sound, d);
        if (!sound->waves.empty()) p.Field("waves", Printer::Qs(sound->waves));
        if (sound->innerDistance != d.innerDistance) p.Field("inner", Printer::N(sound->innerDistance));
        if (sound->outerDistance != d.outerDistance) p.Field("outer", Printer::N(sound->outerDistance));
        if (sound->shortestPause != d.shortestPause) p.Field("shortestPause", Printer::N(sound->shortestPause));
        if (sound->longestPause != d.longestPause) p.Field("longestPause", Printer::N(sound->longestPause));
        // The two flags are left out when zero, without a look at the defaults.
        if (sound->ambient) p.Field("ambient", Printer::N(sound->ambient));
        if (sound->secondFlag) p.Field("secondFlag", Printer::N(sound->secondFlag));
    } else if (const auto* particles = dynamic_cast<const CMobParticleSource*>(&entry)) {
        const auto& d = static_cast<const CMobParticleSource&>(*defaults);
        p.Keyword("particles");
        PrintSource(p, *particles, d);
        if (particles->particleType != d.particleType) p.Field("type", Printer::N(particles->particleType));
        if (!Same(particles->particleSize, d.particleSize)) p.Field("size", Printer::N(particles->particleSize));
    }
}

} // namespace

// The error text must be cleared first, since Fail keeps an existing text and Line takes an empty
// one as success for section words. The file is not reset: entries are added to those it already
// holds, and after a failure it keeps what was read up to then.
bool ParseMobText(std::string_view text, const std::filesystem::path& folder, CMobFile& out, std::string& error) {
    error.clear();
    Parser parser(folder, out, error);
    return dbtext::ForEachLine(text, error, [&](std::vector<Token> tokens, int lineNumber) {
        return parser.Line(std::move(tokens), lineNumber);
    });
}

// Writes environment, relations, the relations marker, entries and script in this fixed order. The
// parser does not depend on the order of sections, but entries keep theirs.
std::string FormatMobText(const CMobFile& file) {
    std::string out;
    Printer p(out);
    if (file.environment) {
        const CMobEnvironment& e = *file.environment;
        p.Keyword("environment");
        // The first three values are always written, even at their defaults; only the spare pair
        // is left out, when both are 0.
        p.Field("wind", Printer::V(e.windDirection));
        p.Field("windStrength", Printer::N(e.windStrength));
        p.Field("hour", Printer::N(e.hour));
        if (!Same(e.spareA, 0.0f) || !Same(e.spareB, 0.0f)) p.Field("spare", Printer::N(e.spareA) + ' ' + Printer::N(e.spareB));
    }
    if (file.hasRelations) {
        p.Keyword("relations");
        const CMobRelationTable defaults;
        for (int i = 0; i < CMobRelationTable::kPlayers; ++i)
            for (int j = 0; j < CMobRelationTable::kPlayers; ++j)
                if (file.relations.Get(i, j) != defaults.Get(i, j))
                    p.Field("relation", std::to_string(i) + ' ' + std::to_string(j) + ' ' +
                                            Printer::N(file.relations.Get(i, j)));
        // Starts after the default names because the parser appends to them; writing them all
        // would double them on reading.
        for (size_t i = defaults.names.size(); i < file.relations.names.size(); ++i)
            p.Field("name", Printer::Q(file.relations.names[i]));
    }
    if (file.relationsMarker != 0) p.Keyword(file.relationsOn ? "relationsOn" : "relationsOff");
    for (const auto& entry : file.entries) PrintEntry(p, *entry);
    // With a script form other than these two, no script line is written at all.
    if (file.scriptForm == CMobFile::kPlainScript) out += "script " + Printer::Q(file.script) + '\n';
    if (file.scriptForm == CMobFile::kScrambledScript)
        out += "scrambledScript " + Printer::Q(file.script) + ' ' + std::to_string(file.scriptSeed) + '\n';
    return out;
}
