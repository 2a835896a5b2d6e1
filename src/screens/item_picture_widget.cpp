/*
 * Turns one item, or one hint about a character, into lines of text on a surface, and asks the
 * screen to draw the item's picture. SetItem keeps the item in m_list with a count of one, and
 * Refresh redraws from there; ShowCampHelp and ShowHint empty that list before writing their own
 * text. Each redraw opens the surface's DC, clears, then writes through a CWriter, which also
 * records the text in m_lines. Init creates the surface, the list and the labels, so it must run
 * first. Ctrl switches an enchanted item to its spell's text, hence the redraws on key events.
 */
#include "screens/item_picture_widget.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <numbers>

#include "core/text_manager.h"
#include "rpg/item.h"
#include "rpg/item_database.h"
#include "rpg/perk_database.h"
#include "rpg/spell.h"
#include "rpg/spell_database.h"
#include "rpg/unit_stats.h"
#include "screens/item_format.h"
#include "screens/screen_texts.h"
#include "ui/i3d_surface.h"
#include "ui/interface3d.h"

namespace {

constexpr uint32_t kVkControl = 0x11;
// Set in a key-down message when the key was already held, which is how OnKeyDown tells
// auto-repeat from a first press.
constexpr uint32_t kKeyWasDown = 0x4000;
// Windows text formats: left, right-aligned, centred with word wrap.
constexpr uint32_t kLeft = 0;
constexpr uint32_t kPictureRight = 2;
constexpr uint32_t kCentredWrap = 0x11;
constexpr uint32_t kLeftWrap = 0x10;
// Game ticks per second (spell durations are counted in ticks).
constexpr float kTicksPerSecond = 15.0f;
// The labels of a spell's casting cost and of its level (which an item's
// spell capacity is measured against), as the battle display's spell
// tooltips pair them too.
constexpr size_t kLabelCost = 7;
constexpr size_t kLabelLevel = 14;

// Gives null without an owner, and the callers allow for it: Keyed then returns the bare key, and
// DrawItemText leaves name, kind and description empty.
CTextManager* TextsOf(CInterface3D* owner) { return owner ? owner->GetHost().GetTexts() : nullptr; }

// A keyed text ("string " + key), the key itself without one.
std::string Keyed(CTextManager* texts, const std::string& key) {
    std::string out = key;
    if (texts) texts->GetString(key, out);
    return out;
}

// The lines of a named text up to its first "#"; none without the text.
std::vector<std::string> EntryLines(CInterface3D* owner, const std::string& name) {
    std::vector<std::string> lines;
    const std::string text = LookUpEntry(owner, name);
    // A missing text returns no lines at all, whereas the loop below would give one empty line.
    // Callers test empty() to choose their fallback title.
    if (text.empty()) return lines;
    size_t start = 0;
    // The test is <= so that a text ending in a newline still yields its final empty line. With
    // three characters, 'a', newline, newline, the result is "a", "" and ""; after the last line
    // start is size + 1 and the loop ends.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        // Texts with CR LF line ends would otherwise keep a stray carriage return on each line.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// The cast to unsigned char matters: std::tolower is undefined for negative values, which a plain
// char above 127 can have.
std::string PictureLower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Cuts the fraction off towards zero and does not round: 2.9 gives 2 and -0.5 gives 0. Whole
// numbers on the panel that come from floats mostly pass through here.
int32_t PictureWhole(float v) { return static_cast<int32_t>(v); }

const CSpellPrototype* PrototypeOf(const CSpell* spell) { return spell ? spell->GetPrototype() : nullptr; }

// The material an item is made of: the item constructor writes the material's
// number into the low bits of the item code.
const CItemMaterial* MaterialOfItem(const CItem& item) {
    const auto& materials = GetItemDatabase().Materials();
    // Only the low 16 bits are compared, so an item code of 0x00030005 looks for material number
    // 5. The search goes by the number stored in the record, not by its place in the table.
    const uint32_t number = item.GetItemCode() & 0xFFFFu;
    for (size_t i = 0; i < materials.GetCount(); ++i)
        if (const CItemMaterial* m = materials.GetAt(i); m && uint32_t(m->number) == number) return m;
    return nullptr;
}

// What the text lookup needs of an item.
CItemTextKey MakeTextKey(const CItem& item) {
    CItemTextKey key;
    key.typeTag = static_cast<uint32_t>(item.GetTypeTag());
    key.count = item.GetCount();
    const CItemDatabase& items = GetItemDatabase();
    // Later steps overwrite earlier ones, so their order sets the priority. The prototype's
    // material kind gives way to the name of the actual material, that to "none" for a quick item
    // without one, and loot that is itself a material puts in its own name last.
    if (const CItemPrototype* prototype = item.GetPrototype()) {
        key.prototype = prototype->name;
        key.material = prototype->materialKind;
        key.bodyPart = prototype->subtype;
    }
    if (const CItemMaterial* material = MaterialOfItem(item)) key.material = material->name;
    if (auto* quick = dynamic_cast<const CQuickItemPrototype*>(item.GetPrototype())) {
        key.quickKind = quick->quickKind;
        if (quick->HasNoMaterial()) key.material = "none";
    }
    if (const CSpellPrototype* spell = PrototypeOf(item.GetSpell())) key.spell = spell->name;
    if (auto* loot = dynamic_cast<const CItemLoot*>(&item)) {
        key.lootKind = loot->GetLootKind();
        key.shape = loot->GetInstructionKind();
        // A negative index is raised to 0 before the cast, which would turn -1 into a huge
        // unsigned number. Such loot is therefore described by the first record.
        const size_t index = static_cast<size_t>(std::max(0, loot->GetReferencedIndex()));
        if (key.lootKind == CItemLoot::kMaterial) {
            if (const CItemMaterial* m = items.Materials().GetAt(index)) key.material = m->name;
        } else if (key.lootKind == CItemLoot::kInstruction) {
            // The key takes the name of the thing the instruction refers to. Weapons, armour and
            // quick items go through shape because they also supply a body part; spells and runes
            // supply only a name and write it directly.
            const CItemPrototype* shape = nullptr;
            switch (key.shape) {
                case CItemLoot::kWeapon: shape = items.Weapons().GetAt(index); break;
                case CItemLoot::kArmor: shape = items.Armor().GetAt(index); break;
                case CItemLoot::kQuickItem: shape = items.QuickItems().GetAt(index); break;
                case CItemLoot::kSpellPrototype:
                    if (const CSpellPrototype* p = GetSpellDatabase().Prototypes().GetAt(index))
                        key.prototype = p->name;
                    break;
                case CItemLoot::kRune:
                    if (const CRuneRecord* r = GetSpellDatabase().Runes().GetAt(index)) key.prototype = r->name;
                    break;
                default: break;
            }
            if (shape) {
                key.prototype = shape->name;
                key.bodyPart = shape->subtype;
            }
        }
    }
    return key;
}

// The first damage kind with a share, 0 without one.
int32_t FirstDamageKind(const std::array<float, 7>& shares) {
    // Stops at the first share that is not zero, so a weapon with shares in kinds 1 and 3 is
    // labelled with kind 1 alone.
    for (int32_t i = 0; i < 7; ++i)
        if (shares[size_t(i)] != 0.0f) return i;
    return 0;
}

} // namespace

CItemTextKey ItemTextKey(const CItem& item) { return MakeTextKey(item); }

// Joins name, kind and description in that order, one below the other. Empty parts are skipped
// together with their newline, and line ends at the tail of the description are dropped, so the
// tip has no blank lines at its end.
std::string ItemTipText(CTextManager* texts, const CItem& item) {
    if (!texts) return {};
    std::string name, description, kind;
    texts->GetItemDescription(MakeTextKey(item), name, description, kind);
    while (!description.empty() && (description.back() == '\n' || description.back() == '\r')) description.pop_back();
    std::string out;
    for (const std::string* part : {&name, &kind, &description}) {
        if (part->empty()) continue;
        if (!out.empty()) out += '\n';
        out += *part;
    }
    return out;
}

// Element 6 is the base value and elements 0 to 5 are the separate damage kinds measured against
// it. With a base of 3 and kinds 1, 3, 3, 3, 3, 5, the base text is "3.0", weaker names dmg_0 and
// stronger names dmg_5; kinds equal to the base are in neither list.
SProtectionTexts FormatProtection(CTextManager* texts, const float (&v)[7], bool integers) {
    SProtectionTexts out;
    out.base = integers ? FormatString("%d", PictureWhole(v[6])) : FormatString("%.1f", static_cast<double>(v[6]));
    for (int32_t i = 0; i < 6; ++i) {
        // The raw floats are compared even when integers is set, so a kind at 3.2 counts as
        // stronger than a base of 3.0 although both would print as 3.
        std::string* list = v[i] > v[6] ? &out.stronger : v[i] < v[6] ? &out.weaker : nullptr;
        if (list) *list += Keyed(texts, FormatString("dmg_%d", i)) + ", ";
    }
    // Each name was added with a trailing comma and space; the last pair is cut off here. An empty
    // list has nothing to cut, hence the size test.
    for (std::string* list : {&out.stronger, &out.weaker})
        if (list->size() >= 2) list->resize(list->size() - 2);
    return out;
}

// Adds a comma after each name and turns the last one into a full stop: the label "Runes:" with
// names A and B gives "Runes: A, B." With no names the label comes back unchanged, since there is
// no comma to replace.
std::string FormatRuneList(const std::string& label, const std::vector<std::string>& names) {
    std::string text = label;
    for (const std::string& name : names)
        text += " " + name + ",";
    if (!names.empty()) {
        text.pop_back();
        text += ".";
    }
    return text;
}

// A negative price is shown as the largest int32_t, 2147483647, so it reads as out of reach and
// not as a gain.
int32_t ShownPerkPrice(int32_t price) { return price < 0 ? INT32_MAX : price; }

// The surface's text cursor: a rectangle that moves down as lines are drawn.
class CItemPictureWidget::CWriter {
public:
    // Holds a reference to the caller's line list and appends to it without clearing, so the
    // caller must clear the list before a new drawing and keep it alive while the writer is used.
    CWriter(CI3DSurface* surface, std::vector<std::string>& lines) : m_surface(surface), m_lines(lines) {}
    void Title(const std::string& text) {
        if (m_surface) m_surface->DrawTextLines(text, Rect(15), 2, 0, kTitleColour, kCentredWrap, true);
        m_lines.push_back(text);
        // Titles take 30 pixels and lines or rows take 15. Starting from 10, the title is drawn at
        // 10, the first line at 40 and the second at 55.
        m_top += 30;
    }
    void Line(const std::string& text) {
        if (m_surface) m_surface->DrawText(text, Rect(15), 0, kTextColour, kLeft, true);
        m_lines.push_back(text);
        m_top += 15;
    }
    // A line with a value at its right end.
    void Row(const std::string& text, const std::string& value, int32_t rightInset = 0) {
        // The surface is optional throughout the writer: without one the text is still recorded
        // and the cursor still moves.
        if (m_surface) {
            m_surface->DrawText(text, Rect(15), 0, kTextColour, kLeft, true);
            platform::Rect r = Rect(15);
            r.right -= rightInset;
            m_surface->DrawText(value, r, 0, kTextColour, kPictureRight, true);
        }
        // The two halves are recorded as one entry with a bar between them, so one drawn row stays
        // one entry in the list.
        m_lines.push_back(text + "|" + value);
        m_top += 15;
    }
    // Unlike Title, Line and Row this leaves the cursor where it was. A caller that writes below a
    // block must call Down itself, or the next text is drawn over it.
    void Block(const std::string& text, int32_t lines, uint32_t format = kCentredWrap) {
        if (m_surface) m_surface->DrawTextLines(text, Rect(15), lines, 0, kTextColour, format, true);
        m_lines.push_back(text);
    }
    void Down(int32_t n) { m_top += n; }

private:
    // Left and right are fixed at 15 and 185, independent of the widget's place on the screen, so
    // the text column is 170 pixels wide.
    platform::Rect Rect(int32_t height) const { return {15, m_top, 185, m_top + height}; }
    CI3DSurface* m_surface;
    std::vector<std::string>& m_lines;
    int32_t m_top = 10;
};

CItemPictureWidget::CItemPictureWidget(CInterface3D* owner, CInventoryScreen* screen) : CCampPanel(owner, screen) {
    m_panelCode = kPanelInfo;
}

// Counterpart of the Create call in Init; m_list holds the item on show.
CItemPictureWidget::~CItemPictureWidget() { m_list.Destroy(); }

// Stores the position for Draw, which places the picture from it, and gives the widget and its
// surface the same rectangle. The label texts are looked up once here and afterwards used by
// number, so a change in the numbering of the infoitem or infoskill texts changes which label
// stands beside which value.
void CItemPictureWidget::Init(int32_t x, int32_t y) {
    m_x = x;
    m_y = y;
    SetRect(x, y, x + kWidth, y + kHeight);
    m_surface = AddSurface(new CI3DSurface(m_interface, {x, y, x + kWidth, y + kHeight}, CI3DSurface::kColorKeyed));
    for (int32_t i = 0; i < kLabelCount; ++i)
        m_labels[size_t(i)] = LookUpText(m_interface, FormatString("infoitem_%d", i));
    for (int32_t i = 0; i < kSkillLabelCount; ++i)
        m_skillLabels[size_t(i)] = LookUpText(m_interface, FormatString("infoskill_%d", i));
    m_list.Create();
}

// The list serves as a holder for at most one item, since SetItem empties it before adding; its
// front is the item on show.
CItem* CItemPictureWidget::GetItem() const { return m_list.Inventory().empty() ? nullptr : m_list.Inventory().front(); }

// An item equal to the one shown returns early, which spares a redraw on each mouse move over the
// same item. Null is let through: it empties the list and Refresh then leaves a blank panel.
void CItemPictureWidget::SetItem(CItem* item) {
    CItem* shown = GetItem();
    if (item && shown && shown->IsEqual(*item)) return;
    m_list.ClearInventory();
    if (item) {
        // The count is set to 1 so that the panel describes a single piece, whatever the size of
        // the stack pointed at.
        if (CItem* copy = m_list.AddItem(item, false, false)) copy->SetCount(1);
    }
    Refresh();
}

// The recorded lines go in every case, but the surface is wiped only while it has a DC. Callers
// that want a blank surface therefore create a CI3DSurfaceDC first.
void CItemPictureWidget::Clear() {
    m_lines.clear();
    if (m_surface && m_surface->HasDC()) m_surface->Clear();
}

void CItemPictureWidget::Refresh() {
    if (!m_surface) return;
    // Has to stand before Clear, which leaves the surface alone without a DC, and stays in scope
    // until the text is written.
    CI3DSurfaceDC dc(*m_surface);
    Clear();
    if (CItem* item = GetItem()) DrawItemText(*item);
}

bool CItemPictureWidget::Draw(CD3DVisualizator* renderer) {
    // After ShowCampHelp or ShowHint the list is empty, so no picture is requested over their
    // text.
    if (CItem* item = GetItem(); item && m_screen) {
        SPictureRequest request;
        request.item = item;
        // 100 is the middle of the text column, (15 + 185) / 2. With the widget at 600, 100 the
        // request is placed at 700, 300.
        request.x = static_cast<float>(m_x + 100);
        request.y = static_cast<float>(m_y + 200);
        request.depth = 3.0f;
        request.size = 120.0f;
        request.panelCode = kPanelInfo;
        m_screen->DrawItemPicture(renderer, request);
    }
    return CCampPanel::Draw(renderer);
}

void CItemPictureWidget::OnKeyDown(uint32_t key, uint32_t repeat, uint32_t flags) {
    (void)repeat;
    // Only the first press redraws; auto-repeat while Ctrl is held would draw the same text again
    // and again. The key itself is not passed on: DrawItemText asks the interface whether Ctrl is
    // down.
    if (key == kVkControl && !(flags & kKeyWasDown) && GetItem()) Refresh();
}

void CItemPictureWidget::OnKeyUp(uint32_t key, uint32_t repeat, uint32_t flags) {
    (void)repeat;
    (void)flags;
    // Brings the ordinary item text back once Ctrl is released. Without an item there is nothing
    // to switch, and redrawing would wipe a help text or hint.
    if (key == kVkControl && GetItem()) Refresh();
}

// Redraws by the present state of Ctrl, since DrawItemText reads it afresh each time.
void CItemPictureWidget::OnCancel() { Refresh(); }

// Describes a live spell, with the values it has now and not those of its prototype, which
// supplies just the name and the school. Used for spell items and for enchanted items with Ctrl
// held. Without a spell or a prototype it writes nothing, not even a title.
void CItemPictureWidget::DrawSpellText(const CSpell* spell, CWriter& w) {
    const CSpellPrototype* prototype = PrototypeOf(spell);
    if (!prototype) return;
    CTextManager* texts = TextsOf(m_interface);
    const auto& L = m_labels;
    const std::vector<std::string> lines = EntryLines(m_interface, "spell " + prototype->name);
    std::string description;
    for (size_t i = 1; i < lines.size(); ++i)
        description += (i > 1 ? "\n" : "") + lines[i];
    w.Title(lines.empty() ? prototype->name : lines[0]);
    w.Line(FormatString("%s %s", L[37].c_str(), Keyed(texts, "item_spell").c_str()));
    w.Line(FormatString("%s %d", L[kLabelCost].c_str(), PictureWhole(spell->GetCost())));
    w.Line(FormatString("%s %d", L[kLabelLevel].c_str(), spell->GetLevel()));
    w.Line(L[16] + " " + Keyed(texts, FormatString("school_%d", prototype->school)));
    // Values that mean "nothing to count" are replaced by a word from the labels: no effect at 0
    // or below here, and likewise targets below 1 and durations of 1 tick or less further down.
    if (spell->State().effect > 0.0f)
        w.Line(FormatString("%s %d", L[8].c_str(), PictureWhole(spell->State().effect)));
    else
        w.Line(FormatString("%s %s", L[8].c_str(), L[28].c_str()));
    if (spell->GetTargets() >= 1)
        w.Line(FormatString("%s %d", L[9].c_str(), spell->GetTargets()));
    else
        w.Line(FormatString("%s %s", L[9].c_str(), L[21].c_str()));
    w.Line(FormatString("%s %d%s", L[10].c_str(), PictureWhole(spell->GetRange()), L[26].c_str()));
    // The flag decides whether an area is shown, not the radius. The figure is the area of the
    // circle and not its radius: a radius of 2 gives pi * 4, shown as 12.6.
    if (spell->GetSpellFlags() & kSpellNoAreaShown) {
        w.Line(FormatString("%s %s", L[11].c_str(), L[22].c_str()));
    } else {
        const float r = spell->State().radius;
        w.Line(FormatString("%s %.1f%s", L[11].c_str(), static_cast<double>(std::numbers::pi_v<float> * r * r),
                            L[26].c_str()));
    }
    const uint32_t d = spell->State().duration;
    // Ticks are turned into seconds at 15 a second, so 45 ticks show as 3.0 and 20 ticks as 1.3.
    if (d > 1)
        w.Line(
            FormatString("%s %.1f%s", L[12].c_str(), static_cast<double>(float(d) / kTicksPerSecond), L[27].c_str()));
    else
        w.Line(FormatString("%s %s", L[12].c_str(), L[21].c_str()));
    w.Line(FormatString("%s %d", L[13].c_str(), static_cast<int32_t>(spell->GetCastTime())));
    w.Down(15);
    w.Block(description, 4);
    w.Down(30);
    const int runes = spell->GetRuneCount();
    if (runes > 0) {
        std::vector<std::string> names;
        const CSpell::RuneString& string = spell->GetRuneString();
        // The count is bounded by kMaxRunes as well, so a larger rune count cannot read past the
        // end of the string.
        for (int i = 0; i < runes && i < CSpell::kMaxRunes; ++i) {
            // Rune numbers in the string start at 1 while the table starts at 0, so number 1
            // fetches record 0.
            const CRuneRecord* rune = GetSpellDatabase().Runes().GetAt(size_t(string[size_t(i)]) - 1);
            const std::vector<std::string> rl =
                rune ? EntryLines(m_interface, "modifier " + rune->name) : std::vector<std::string>{};
            // The name used in the list is the third line of the rune's text. A rune without a
            // record or with a shorter text still takes its place as "?", so the sequence keeps
            // its length.
            names.push_back(rl.size() > 2 ? rl[2] : "?");
        }
        w.Block(FormatRuneList(L[19], names), 3, kLeftWrap);
    }
}

// Tries the special cases in a fixed order and each returns when done: material loot,
// instructions, scrolls, spells, then the general layout. The order matters, as a scroll also has
// a spell and would otherwise switch to the spell text under Ctrl. The caller must have cleared
// m_lines and opened the DC.
void CItemPictureWidget::DrawItemText(const CItem& item) {
    CWriter w(m_surface, m_lines);
    CTextManager* texts = TextsOf(m_interface);
    const auto& L = m_labels;
    const int32_t tag = item.GetTypeTag();
    const auto* loot = dynamic_cast<const CItemLoot*>(&item);
    const auto* quick = dynamic_cast<const CQuickItemPrototype*>(item.GetPrototype());
    const CItemDatabase& items = GetItemDatabase();

    std::string name, description, kind;
    if (texts) texts->GetItemDescription(MakeTextKey(item), name, description, kind);
    // Title and kind line shared by loot and scrolls. It captures by reference, so it uses the
    // name and kind filled in just above.
    const auto header = [&] {
        w.Title(name);
        w.Line(FormatString("%s %s", L[37].c_str(), kind.c_str()));
    };
    // Shows the base value and, if there are any, the kinds the item is weaker against; the
    // stronger list from FormatProtection is not used here.
    const auto protection = [&](const float(&values)[7], bool integers, const std::string& label) {
        const SProtectionTexts p = FormatProtection(texts, values, integers);
        w.Line(label + " " + p.base);
        if (!p.weaker.empty()) w.Line(L[24] + " " + p.weaker);
    };
    // Takes the damage from the caller, because an instruction has only the prototype's figures
    // while a real weapon has its own. Everything else comes from the prototype in both cases. It
    // writes four lines.
    const auto weaponLines = [&](const CWeaponPrototype& weapon, float minimum, float spread, float scale) {
        const std::string damage = Keyed(texts, FormatString("damage_%d", FirstDamageKind(weapon.damageShares)));
        // Both ends are scaled first and cut to whole numbers afterwards. A minimum of 0.25 with a
        // spread of 0.5 at scale 10 gives 2.5 and 7.5, shown as 2-7.
        w.Line(FormatString("%s %d-%d %s", L[15].c_str(), PictureWhole(minimum * scale), PictureWhole((minimum + spread) * scale),
                            damage.c_str()));
        w.Line(FormatString("%s %d", L[20].c_str(), weapon.attackDelay));
        w.Line(FormatString("%s %d", L[38].c_str(), PictureWhole(weapon.constantA)));
        // Subtypes 5 and 6 show a range in place of the constantB value; ShowHint treats the same
        // two as ranged when it handles defence.
        if (weapon.subtype == 5 || weapon.subtype == 6)
            w.Line(FormatString("%s %d", L[10].c_str(), PictureWhole(weapon.rangeValue)));
        else
            w.Line(FormatString("%s %d", L[39].c_str(), PictureWhole(weapon.constantB)));
    };

    // Material.
    if (loot && loot->GetLootKind() == CItemLoot::kMaterial) {
        const CItemMaterial* m = items.Materials().GetAt(size_t(std::max(0, loot->GetReferencedIndex())));
        header();
        // Without a record the factors are left out, but the title, kind and description are still
        // drawn.
        if (m) {
            w.Line(FormatString("%s %s", L[17].c_str(), Keyed(texts, "mattype_" + PictureLower(m->materialKind)).c_str()));
            w.Line(FormatString("%s %d", L[0].c_str(), PictureWhole(m->weightFactor)));
            w.Line(FormatString("%s %d", L[2].c_str(), PictureWhole(m->refillBonus)));
            w.Line(FormatString("%s %d", L[kLabelLevel].c_str(), m->capacityBonus));
            w.Line(FormatString("%s %d", L[3].c_str(), PictureWhole(m->durabilityFactor)));
            w.Line(FormatString("%s %.1f", L[15].c_str(), static_cast<double>(m->damageFactor)));
            float values[7];
            std::copy(m->protectionFactors.begin(), m->protectionFactors.end(), values);
            protection(values, false, L[4]);
        }
        w.Down(15);
        w.Block(description, 4);
        return;
    }
    // Instructions.
    if (loot && loot->GetLootKind() == CItemLoot::kInstruction) {
        const size_t index = size_t(std::max(0, loot->GetReferencedIndex()));
        header();
        switch (loot->GetInstructionKind()) {
            case CItemLoot::kWeapon:
            case CItemLoot::kArmor:
            case CItemLoot::kQuickItem: {
                const CItemPrototype* shape = nullptr;
                if (loot->GetInstructionKind() == CItemLoot::kWeapon)
                    shape = items.Weapons().GetAt(index);
                else if (loot->GetInstructionKind() == CItemLoot::kArmor)
                    shape = items.Armor().GetAt(index);
                else
                    shape = items.QuickItems().GetAt(index);
                // Leaves the switch, not the function, so an unknown shape still gets its
                // description below.
                if (!shape) break;
                w.Line(FormatString("%s %s x %d", L[1].c_str(),
                                    Keyed(texts, "mattype_" + PictureLower(shape->materialKind)).c_str(),
                                    static_cast<int32_t>(shape->materialAmount)));
                w.Line(FormatString("%s %d", L[0].c_str(), PictureWhole(shape->weight)));
                w.Line(FormatString("%s %d", L[2].c_str(), PictureWhole(shape->refillMaximum)));
                w.Line(FormatString("%s %d", L[kLabelLevel].c_str(), shape->spellCapacity));
                // Quick items skip the durability line, as they do in the general layout.
                if (loot->GetInstructionKind() != CItemLoot::kQuickItem)
                    w.Line(FormatString("%s %d", L[3].c_str(), PictureWhole(shape->durability)));
                // The casts tell weapon from armour, so a quick item passes both without adding a
                // line. The scale of 10 applies to prototype damage only; real weapons are shown
                // with a scale of 1.
                if (auto* weapon = dynamic_cast<const CWeaponPrototype*>(shape))
                    weaponLines(*weapon, weapon->minDamage, weapon->damageSpread, 10.0f);
                if (auto* armor = dynamic_cast<const CArmorPrototype*>(shape)) {
                    float values[7];
                    // Each kind is multiplied by the prototype's common scale and by 10: a value
                    // of 0.5 with a scale of 2 gives 10.0. Since all seven get the same positive
                    // or zero factor in ordinary use, the comparison with the base still works on
                    // like figures.
                    for (size_t i = 0; i < 7; ++i)
                        values[i] = armor->protection.values[i] * armor->protection.scale * 10.0f;
                    protection(values, false, L[4]);
                }
                break;
            }
            case CItemLoot::kSpellPrototype:
                // Follows the lines of DrawSpellText but reads the prototype's base values, as no
                // live spell exists yet. The area is stored ready-made here, so it is printed as
                // it is, and anything below 1 is replaced by a word.
                if (const CSpellPrototype* p = GetSpellDatabase().Prototypes().GetAt(index)) {
                    w.Line(FormatString("%s %d", L[kLabelCost].c_str(), PictureWhole(p->baseCost)));
                    w.Line(FormatString("%s %d", L[kLabelLevel].c_str(), p->baseLevel));
                    w.Line(L[16] + " " + Keyed(texts, FormatString("school_%d", p->school)));
                    w.Line(p->effect > 0.0f ? FormatString("%s %d", L[8].c_str(), PictureWhole(p->effect))
                                            : FormatString("%s %s", L[8].c_str(), L[28].c_str()));
                    w.Line(p->targets >= 1 ? FormatString("%s %d", L[9].c_str(), p->targets)
                                           : FormatString("%s %s", L[9].c_str(), L[21].c_str()));
                    w.Line(FormatString("%s %d%s", L[10].c_str(), PictureWhole(p->range), L[26].c_str()));
                    w.Line(p->area >= 1.0f
                               ? FormatString("%s %.1f%s", L[11].c_str(), static_cast<double>(p->area), L[26].c_str())
                               : FormatString("%s %s", L[11].c_str(), L[22].c_str()));
                    w.Line(p->duration > 1
                               ? FormatString("%s %.1f%s", L[12].c_str(),
                                              static_cast<double>(float(p->duration) / kTicksPerSecond), L[27].c_str())
                               : FormatString("%s %s", L[12].c_str(), L[21].c_str()));
                    w.Line(FormatString("%s %d", L[13].c_str(), static_cast<int32_t>(p->castTime)));
                }
                break;
            case CItemLoot::kRune:
                if (const CRuneRecord* r = GetSpellDatabase().Runes().GetAt(index)) {
                    w.Line(FormatString("%s %d", L[kLabelCost].c_str(), PictureWhole(r->cost)));
                    w.Line(FormatString("%s %d", L[kLabelLevel].c_str(), r->level));
                }
                // Runes have few value lines, so they give the description 8 lines and return,
                // bypassing the 4-line block that the other instructions share.
                w.Down(30);
                w.Block(description, 8);
                return;
            default: break;
        }
        w.Down(15);
        w.Block(description, 4);
        return;
    }
    // Scrolls.
    if (quick && quick->quickKind == 8) {
        header();
        // A scroll lists only effect and duration of its spell, under the same rules as
        // DrawSpellText. Without a spell the description follows the header directly.
        if (const CSpell* spell = item.GetSpell()) {
            w.Line(spell->State().effect > 0.0f ? FormatString("%s %d", L[8].c_str(), PictureWhole(spell->State().effect))
                                                : FormatString("%s %s", L[8].c_str(), L[28].c_str()));
            const uint32_t d = spell->State().duration;
            w.Line(d > 1 ? FormatString("%s %.1f%s", L[12].c_str(), static_cast<double>(float(d) / kTicksPerSecond),
                                        L[27].c_str())
                         : FormatString("%s %s", L[12].c_str(), L[21].c_str()));
        }
        w.Down(30);
        w.Block(description, 8);
        return;
    }
    // Spells, and the spell of an enchanted item with Ctrl held.
    const bool ctrl = m_interface && m_interface->IsCtrlDown();
    // Ctrl needs an actual spell on the item, so holding it over a plain sword changes nothing. A
    // spell item goes this way whether or not Ctrl is down.
    if ((ctrl && item.GetSpell()) || tag == kTagSpellItem) {
        DrawSpellText(item.GetSpell(), w);
        return;
    }

    // Everything else.
    w.Title(name);
    w.Line(FormatString("%s %s", L[37].c_str(), kind.c_str()));
    // A quick item whose prototype names no spell, either by an empty name or by "none" in any
    // letter case, gets no material line. For items that are not quick items this stays false.
    const bool noSpellQuick = quick && (quick->spellName.empty() || PictureLower(quick->spellName) == "none");
    if (tag != kTagLoot && tag != kTagQuest && !noSpellQuick) {
        // Remains on the panel if either the material record or its short text cannot be found.
        std::string material = "Unknown";
        if (const CItemMaterial* m = MaterialOfItem(item)) {
            std::string key = PictureLower(m->name);
            // Text names use underscores where material names have spaces, so a material called
            // "Black Iron" is looked up as "matshort black_iron".
            std::replace(key.begin(), key.end(), ' ', '_');
            const std::vector<std::string> lines = EntryLines(m_interface, "matshort " + key);
            if (!lines.empty()) material = lines[0];
        }
        const CItemPrototype* prototype = item.GetPrototype();
        w.Line(FormatString("%s %s x %d", L[1].c_str(), material.c_str(),
                            prototype ? static_cast<int32_t>(prototype->materialAmount) : 0));
    }
    if (tag != kTagQuest) w.Line(FormatString("%s %d", L[0].c_str(), PictureWhole(item.GetWeight())));
    const bool wand = quick && quick->quickKind == 5;
    if (tag == kTagWeapon || tag == kTagArmor || wand) {
        const CSpell* spell = item.GetSpell();
        w.Line(FormatString("%s %d", L[2].c_str(), PictureWhole(item.GetRefillMaximum())));
        // Shows the level of the spell in the item against the level it can hold. An item without
        // a spell and with a capacity of 40 reads 0/40.
        w.Line(FormatString("%s %d/%d", L[kLabelLevel].c_str(), spell ? spell->GetLevel() : 0, item.GetSpellCapacity()));
    }
    // Current durability is kept from showing below 0, while the maximum is printed as it is.
    if (tag == kTagWeapon || tag == kTagArmor)
        w.Line(FormatString("%s %d/%d", L[3].c_str(), std::max(0, PictureWhole(item.GetDurability())),
                            PictureWhole(item.GetMaxDurability())));
    // Damage is read from the item itself, already in display units, hence the scale of 1; delay,
    // range and the constants still come from the prototype.
    if (auto* weapon = dynamic_cast<const CItemWeapon*>(&item)) {
        if (auto* prototype = dynamic_cast<const CWeaponPrototype*>(item.GetPrototype()))
            weaponLines(*prototype, weapon->GetMinDamage(), weapon->GetDamageSpread(), 1.0f);
    }
    if (auto* armor = dynamic_cast<const CItemArmor*>(&item)) {
        float values[7];
        std::copy(armor->GetProtection().begin(), armor->GetProtection().end(), values);
        protection(values, false, L[25]);
    }
    w.Down(15);
    if (tag == kTagLoot) {
        // The general loot text is attached directly to the description, with no separator added.
        // Loot ends here and so never reaches the spell lines.
        w.Block(description + Keyed(texts, "loot_item"), 7);
        return;
    }
    w.Block(description, 4);
    // Block does not move the cursor, so the gap for the description is made here. A weapon comes
    // to it with more lines: 10 + 30 for the title, 6 lines to 130, 4 weapon lines to 190 and 15
    // of space put the description at 205 and the spell at 235.
    w.Down(tag == kTagWeapon ? 30 : 45);
    if ((tag == kTagWeapon || tag == kTagArmor || wand) && item.GetSpell()) {
        const CSpellPrototype* prototype = PrototypeOf(item.GetSpell());
        const std::vector<std::string> lines =
            prototype ? EntryLines(m_interface, "spell " + prototype->name) : std::vector<std::string>{};
        // Names the spell in an enchanted weapon, armour or wand; its full description is what
        // Ctrl brings up through DrawSpellText.
        w.Line(FormatString("%s %s", L[5].c_str(), lines.empty() ? "Unknown" : lines[0].c_str()));
        w.Line(L[6]);
    }
}

void CItemPictureWidget::ShowCampHelp(int32_t code) {
    // Emptying the list first stops Draw from adding the old item's picture and Ctrl from
    // redrawing its text over the help. It also makes a later SetItem with the same item redraw,
    // since nothing is left to compare equal.
    m_list.ClearInventory();
    if (!m_surface) return;
    CI3DSurfaceDC dc(*m_surface);
    Clear();
    const std::vector<std::string> lines = EntryLines(m_interface, FormatString("camphelp %d", code));
    // The surface has been cleared by now, so a code without a text leaves a blank panel.
    if (lines.empty()) return;
    CWriter w(m_surface, m_lines);
    w.Title(lines[0]);
    w.Down(30);
    // Only the second line of the text is used as the body; a text of one line gets an empty
    // block.
    w.Block(lines.size() > 1 ? lines[1] : std::string(), 16);
}

// Shows help on a part of the character sheet, with figures from hint.stats where there are any.
// The item list is emptied for the same reasons as in ShowCampHelp. Kind kNone just blanks the
// panel, and without stats the title and description still appear.
void CItemPictureWidget::ShowHint(const SCampHint& hint) {
    m_list.ClearInventory();
    if (!m_surface) return;
    CI3DSurfaceDC dc(*m_surface);
    Clear();
    if (hint.kind == SCampHint::kNone) return;
    CWriter w(m_surface, m_lines);
    CTextManager* texts = TextsOf(m_interface);
    const auto& S = m_skillLabels;
    const CUnitStats* stats = hint.stats;
    std::string name, description;
    // Relies on the order of the enum: kinds from kBodyPart on take their title and description
    // from two keyed texts, the earlier ones from the first two lines of a single "perk" entry. A
    // new kind has to be placed on the right side of that border.
    if (hint.kind >= SCampHint::kBodyPart) {
        name = Keyed(texts, hint.key);
        description = Keyed(texts, hint.key + "_desc");
    } else {
        const std::vector<std::string> lines = EntryLines(m_interface, "perk " + hint.key);
        name = lines.empty() ? hint.key : lines[0];
        description = lines.size() > 1 ? lines[1] : std::string();
    }
    w.Title(name);
    switch (hint.kind) {
        case SCampHint::kParameter:
            if (stats) {
                const float values[3] = {stats->strength, stats->dexterity, stats->intelligence};
                // The clamp only keeps the array access in range; the switch below still works
                // with the index as given.
                const float p = values[std::clamp(hint.index, 0, 2)];
                switch (hint.index) {
                    case 0:
                        // 25 is the reference value that stands for 100%, so a strength of 30
                        // shows 120%.
                        w.Line(FormatString("%s %d%%", S[0].c_str(), PictureWhole(100.0f * p / 25.0f)));
                        // The perk value counts as a percentage on top: strength 30 with a perk
                        // value of 25 gives 12 * 30 * 1.25 = 450.
                        w.Line(FormatString("%s %d", S[1].c_str(),
                                            PictureWhole(12.0f * p * (1.0f + stats->GetPerkValue(20) / 100.0f))));
                        break;
                    case 1:
                        w.Line(FormatString("%s %d%%", S[2].c_str(), PictureWhole(100.0f * p / 25.0f)));
                        w.Line(FormatString("%s %d", S[3].c_str(), PictureWhole(stats->GetActions())));
                        break;
                    default:
                        // Grows by 4% for each point above 25 and shrinks below it: 25 gives 100%
                        // and 30 gives 1.04 to the fifth power, shown as 121%.
                        w.Line(FormatString("%s %d%%", S[4].c_str(), PictureWhole(100.0f * std::pow(1.04f, p - 25.0f))));
                        // Falls as the value rises: 25 gives 100% and 50 gives 50%. A value of
                        // zero is shown as 0, which avoids the division.
                        w.Line(FormatString("%s %d%%", S[24].c_str(), p != 0.0f ? PictureWhole(100.0f * 25.0f / p) : 0));
                        break;
                }
            }
            w.Down(15);
            w.Block(description, 13);
            break;
        case SCampHint::kSkill:
            if (stats) {
                w.Line(FormatString("%s %d", S[5].c_str(), PictureWhole(stats->GetRawSkillValue(hint.index))));
                // The raw skill is shown for each index; the first two skills add a plain derived
                // value, the third adds one in percent, and the rest stop at the raw figure.
                if (hint.index == 0 || hint.index == 1)
                    w.Line(FormatString("%s %d", S[6].c_str(), PictureWhole(stats->GetSkillValue(hint.index))));
                else if (hint.index == 2)
                    w.Line(FormatString("%s %d%%", S[7].c_str(), PictureWhole(stats->GetSkillValue(hint.index))));
            }
            w.Block(description, 13);
            break;
        case SCampHint::kScience:
            // The index is checked before it is used on craftSkills, so one outside 0 to 2 shows
            // the description alone.
            if (stats && hint.index >= 0 && hint.index < 3) {
                w.Line(FormatString("%s %d", S[5].c_str(), stats->craftSkills[size_t(hint.index)]));
                if (hint.index == 0) w.Line(FormatString("%s %d", S[9].c_str(), stats->craftSkills[0] * 1));
            }
            w.Block(description, 13);
            break;
        case SCampHint::kPerk: {
            const CPerkDatabase& perks = GetPerkDatabase();
            std::string first = hint.key;
            // Zeros at the end of the key are removed and "1" is added to find a perk's first
            // level: "name0" becomes "name1". If no such record exists, only the title and
            // description are drawn.
            while (!first.empty() && first.back() == '0')
                first.pop_back();
            const int32_t index = perks.GetPerkIndexByName(first + "1");
            if (index >= 0) {
                // Perk records lie in groups of three levels, so index 7 belongs to group 2, whose
                // records are 6, 7 and 8. Dividing first and multiplying again starts the loop at
                // the group's first level.
                const int32_t group = index / 3;
                // Number of levels the character has in this perk; no stats or a group beyond the
                // stored tiers counts as none.
                const int32_t learned =
                    stats && group < int32_t(stats->perkTiers.size()) ? stats->perkTiers[size_t(group)] : 0;
                for (int32_t level = 0; level < 3; ++level) {
                    const CPerkRecord* record = perks.GetPerk(group * 3 + level);
                    if (!record) break;
                    const std::vector<std::string> lines = EntryLines(m_interface, "perk " + record->name);
                    const std::string title = lines.empty() ? record->name : lines[0];
                    // Levels count from 0, so with 2 learned the first two get the mark at the
                    // right end and the third is a plain line.
                    if (level < learned)
                        w.Row(title, S[21]);
                    else
                        w.Line(title);
                    const int32_t v = static_cast<int32_t>(record->percentage);
                    const int32_t g = index / 3;
                    // The group number alone decides label and formula. With a percentage of 20,
                    // groups up to 14 and above 22 show 20, group 15 shows (20 + 100) / 2 = 60%,
                    // groups 16 to 21 show 120% and group 22 shows 320%. Inserting a group in the
                    // perk table would shift these borders.
                    if (g <= 6)
                        w.Line(FormatString("     %s %d", S[10].c_str(), v));
                    else if (g <= 14)
                        w.Line(FormatString("     %s %d", S[11].c_str(), v));
                    else if (g == 15)
                        w.Line(FormatString("     %s %d%%", S[12].c_str(), (v + 100) / 2));
                    else if (g <= 21) {
                        // Indexed by g - 16, so group 16 uses label 14 and group 21 uses label 1;
                        // the six entries match the six groups this branch lets in.
                        static constexpr int kLabels[6] = {14, 15, 16, 17, 3, 1};
                        w.Line(FormatString("     %s %d%%", S[size_t(kLabels[g - 16])].c_str(), v + 100));
                    } else if (g == 22)
                        w.Line(FormatString("     %s %d%%", S[22].c_str(), v + 300));
                    else
                        w.Line(FormatString("     %s %d", S[23].c_str(), v));
                    // Without stats the price shows as 0; a negative cost goes through
                    // ShownPerkPrice and shows as the largest number.
                    const int32_t price = stats ? stats->GetPerkCost(record) : 0;
                    w.Line(FormatString("     %s %d", S[18].c_str(), ShownPerkPrice(price)));
                    w.Down(15);
                }
            }
            w.Block(description, 6);
            break;
        }
        case SCampHint::kBodyPart:
            w.Line(m_labels[25]);
            for (int32_t kind = 0; kind < 6; ++kind) {
                // What the armour worn over the part takes of this kind of
                // damage, all its layers together.
                float sum = 0.0f;
                // Without stats, or with a part outside the list, the sum stays at 0, so all six
                // rows still appear and read 0.0.
                if (stats && hint.bodyPart >= 0 && size_t(hint.bodyPart) < stats->bodyParts.size())
                    for (const CArmourLayer& layer : stats->bodyParts[size_t(hint.bodyPart)].layers)
                        sum += layer.absorption[size_t(kind)];
                w.Row(FormatString("     %s:", Keyed(texts, FormatString("damage_%d", kind)).c_str()),
                      FormatString("%.1f", static_cast<double>(sum)));
            }
            w.Block(description, 8);
            break;
        case SCampHint::kWeaponValue: {
            // A dynamic_cast of null gives null, so a hint without an item takes the same way as
            // one whose item is no weapon: only the title and description are drawn.
            const auto* weapon = dynamic_cast<const CItemWeapon*>(hint.item);
            const auto* prototype = weapon ? dynamic_cast<const CWeaponPrototype*>(weapon->GetPrototype()) : nullptr;
            const bool defence = hint.key == "defense";
            const int32_t kind = prototype ? prototype->subtype : 0;
            const bool ranged = kind == 5 || kind == 6;
            // Ranged weapons have no defence sum; for them the branch below puts a label text in
            // its place.
            if (stats && prototype && !(defence && ranged)) {
                // Each part is cut to a whole number before adding, so the total equals the sum of
                // the rows shown. Dexterity 30 gives 5, and with a skill of 40, a perk of 10 and a
                // weapon value of 15 the total reads 70. Dexterity below 25 makes its row
                // negative.
                const int32_t values[4] = {
                    PictureWhole(stats->dexterity - 25.0f), PictureWhole(stats->GetSheetWeaponSkill(kind)),
                    PictureWhole(stats->GetPerkValue(7 + kind)),
                    defence ? PictureWhole(prototype->constantB)
                            : prototype->skillBonuses[size_t(std::clamp(kind, 0, 7))] + PictureWhole(prototype->constantA)};
                // The rows use labels 29 to 32 and the total label 33. The first value is drawn 10
                // pixels further left than the others.
                for (int i = 0; i < 4; ++i)
                    w.Row(FormatString("     %s", m_labels[size_t(29 + i)].c_str()), FormatString("%d", values[i]),
                          i == 0 ? 10 : 0);
                w.Down(15);
                w.Row(FormatString("     %s", m_labels[33].c_str()),
                      FormatString("%d", values[0] + values[1] + values[2] + values[3]));
            } else if (defence && ranged) {
                w.Block(m_labels[34], 2);
                w.Down(30);
            }
            w.Block(description, 9);
            break;
        }
        case SCampHint::kMagicSkills:
            if (stats) {
                // Labels run on from 40 to 44 but the skill numbers skip 4, so the fifth row pairs
                // label 44 with skill 5.
                static constexpr int kSkills[5] = {0, 1, 2, 3, 5};
                for (int i = 0; i < 5; ++i)
                    w.Row(FormatString("     %s", m_labels[size_t(40 + i)].c_str()),
                          FormatString("%d", PictureWhole(stats->GetSkillValue(kSkills[i]))));
            }
            w.Block(description, 9);
            break;
        // Kinds without figures of their own leave the whole space, 16 lines, to the description.
        default: w.Block(description, 16); break;
    }
}
