/*
 * Runs the screen on which the player walks a hero about a zone, talks to units and hears staged
 * briefings. m_mode carries the flow: kFree leads to kTopics when a unit is clicked, a chosen
 * topic goes through kStaging while actors walk to their spots, then kPhrases plays the script and
 * kClosing waits for the player before EndTalk returns to kFree. Advance moves this along each
 * frame, while mouse and key handlers push it on by hand. StartTopic, NextPhrase and EndTalk share
 * the keys m_hero, m_partner and m_third (-1 when absent), the three m_spots and the m_shown list,
 * so EndTalk has to undo what the earlier steps did to those actors. Build must run first, because
 * later code reaches figures and surfaces by the index of their creation.
 */
#include "screens/briefing_screen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "client/camera.h"
#include "platform/device_context.h"
#include "platform/paths.h"
#include "platform/window_messages.h"
#include "screens/escape_menu.h"
#include "screens/menu_scene.h"
#include "screens/message_box.h"
#include "screens/party_panel.h"
#include "screens/quest_log_screen.h"
#include "screens/save_load_screen.h"
#include "screens/save_slots.h"
#include "screens/screen_services.h"
#include "ui/controls.h"
#include "ui/i3d_figure.h"
#include "ui/i3d_surface.h"
#include "ui/input_listeners.h"
#include "ui/interface3d.h"
#include "ui/mouse_cursor.h"
#include "ui/scroll_text.h"
#include "world/game_state_vars.h"

namespace {

constexpr float kBriefingHalfTurn = 3.14159265358979f;
constexpr float kBriefingScale = 100.0f;
constexpr uint32_t kBriefingTextColour = 0xA7D7E4;
constexpr uint32_t kBriefingWhite = 0xFFFFFF;
// Topic rows visible at once. DrawTopics has the same limit built into its own bounds: y runs 34,
// 58, 82, 106, 130 and stops at 154, which is five rows, so change both together.
constexpr int32_t kBriefingRows = 5;
// Seconds a walker may take for walking and turning together before UpdateWalkers simply puts it
// on its spot.
constexpr float kWalkLimit = 30.0f;
// Height given to an actor that a camera preset wants out of the shot. NextPhrase sets it back to
// 0 before choosing the next camera.
constexpr float kHiddenHeight = -100.0f;
constexpr int32_t kCursorDefault = 0;
constexpr int32_t kCursorCancel = 13;
constexpr int32_t kCursorTalk = 14;
constexpr int32_t kCursorMove = 15;
// Passed to the game over message box as its command base; OnCommand answers base + 1 with the
// load screen and base + 2 with the main menu.
constexpr int32_t kGameOverBase = 0x20000;
constexpr int32_t kQuestLogAction = 4;
constexpr int32_t kCameraTrackAction = 11;
constexpr int32_t kCampMode = 5;

// Quest item picture places by slot (slot modulo 7).
constexpr float kSlotX[7] = {300, 500, 200, 400, 600, 75, 725};
// Slots 0 to 4 share the row at 300, and 5 and 6 the row at 500. A larger slot wraps: slot 9 uses
// index 2 and is centred on 200, 300.
constexpr float kSlotY[7] = {300, 300, 300, 300, 300, 500, 500};

std::string BriefingLower(const std::string& text) { return platform::ToLowerAscii(text); }

// The prefix must be given in lower case, since only the text is lowered. A text shorter than the
// prefix compares unequal and gives false.
bool StartsWithNoCase(const std::string& text, const char* prefix) {
    return BriefingLower(text.substr(0, std::char_traits<char>::length(prefix))) == prefix;
}

// Game variables are named in three dotted parts, such as b.unit.topic. Callers check for exactly
// three parts before they index the result.
CStringArray BriefingSplitDots(const std::string& name) {
    CStringArray parts;
    SplitString(name, parts, '.');
    return parts;
}

// The ground direction of a vector, normalised (unchanged at length 0).
CVector Ground(CVector v) {
    // Height is dropped before measuring, so (3, 4, 7) becomes (0.6, 0.8, 0), and a vertical
    // vector comes back as zero instead of being divided by zero.
    v.z = 0.0f;
    const float length = std::sqrt(v.x * v.x + v.y * v.y);
    return length > 0.0f ? CVector(v.x / length, v.y / length, 0.0f) : v;
}

// Left squared to save the root, so a limit of 0.01 means a distance of 0.1.
float GroundDistanceSquared(const CVector& a, const CVector& b) {
    return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y);
}

// One ready-made camera shot: whom to look at, the angle around them, how far off and how high,
// and which actors to move out of the way.
struct SPreset {
    int32_t subject;  // 0 group, 2 hero, 3 partner, 4 third actor
    float degrees;
    float distance;   // times D for the group
    float height;
    int32_t hidden;   // 0 none, 2 hero, 3 partner, 5 both
};

// Scripts number presets from 1, so preset n is entry n - 1. The first four are also the defaults
// NextPhrase falls back on: group, hero, partner, third actor.
constexpr SPreset kPresets[12] = {
    {0, 0, 3.0f, 1.5f, 0},     {2, -30, 4.0f, 1.5f, 3},  {3, 30, 4.0f, 1.5f, 2},   {4, 0, 4.0f, 1.5f, 0},
    {0, 15, 2.7f, 3.0f, 0},    {2, -45, 3.5f, 3.0f, 3},  {3, 45, 3.5f, 3.0f, 2},   {4, 15, 3.5f, 3.0f, 0},
    {0, -15, 2.4f, 3.0f, 0},   {2, -15, 3.0f, 1.0f, 0},  {3, 15, 3.0f, 1.0f, 0},   {4, -15, 3.0f, 1.0f, 5},
};

} // namespace

CBriefingScreen::CBriefingScreen(CInterface3D* owner, IScreenServices& services, IBriefingWorld& world)
    : CScreen(owner), m_services(services), m_world(world) {}

// Close stops listening too; repeating it here covers a screen that is destroyed without having
// been closed.
CBriefingScreen::~CBriefingScreen() { m_world.StopListening(this); }

// An unknown id yields a reference to a static empty string, so the caller never holds a reference
// to a temporary.
const std::string& CBriefingScreen::GetPersonName(int32_t id) const {
    static const std::string none;
    const auto it = m_personNames.find(id);
    return it == m_personNames.end() ? none : it->second;
}

// Creates the controls and sets up camera, music and party panel. The order of AddFigure and
// AddSurface calls is a contract: figures 0 and 1 are the topic box, 2 and 3 the talk box, surface
// 0 the topic list and surface 1 the name label. Figures added later, the item pictures, therefore
// have indices from 4 up.
void CBriefingScreen::Build() {
    SetRect(0, 0, 800, 600);
    m_kickBanMode = 0;
    // m_zone may be read only while m_hasZone is true; the uses below all test it first.
    m_hasZone = m_world.FindZone(m_services.GetZoneName(), m_zone);
    LoadPersonNames();
    m_world.ListenToActors(this);

    AddTexture("saveload", 3);
    const auto quad = [&](float left, float top, float right, float bottom, float depth, uint32_t colour) {
        if (CI3DFigure* figure = AddFigure(std::string())) {
            figure->CreateRect(depth, kBriefingScale, left, top, right, bottom, 0, 0, 0, 0);
            figure->SetTexture(nullptr);
            figure->SetColor(colour);
        }
    };
    const auto border = [&](float left, float top, float right, float bottom, float depth) {
        if (CI3DFigure* figure = AddFigure(std::string()))
            figure->CreateBorder(depth, kBriefingScale, left, top, right, bottom, 5.0f, 2, 254, 180, 249);
    };
    quad(200, 430, 600, 570, 20, 0x80000000);
    border(195, 425, 605, 575, 10);
    quad(155, 416, 645, 580, 20, 0xA0000000);
    border(150, 411, 650, 585, 20);

    AddSurface(new CI3DSurface(m_interface, 200, 430, 600, 570, CI3DSurface::kColorKeyed, true));
    AddSurface(new CI3DSurface(m_interface, 0, 0, 250, 30, CI3DSurface::kColorKeyed, true));

    m_scrollBar = new CScrollBar(m_interface, 584, 440, 594, 560, 3.0f, 0, 1.0f);
    AddChild(m_scrollBar);
    m_textPanel = new ScrollText(m_interface, std::string(), 165, 426, 635, 570, 10.0f);
    AddChild(m_textPanel);

    // Everything starts hidden. Advance hides it again each frame and then shows just what the
    // current mode needs.
    for (CI3DFigure* figure : GetFigures()) figure->SetVisible(false);
    for (const auto& surface : GetSurfaces()) surface->SetVisible(false, true);
    for (const auto& child : GetChildren()) child->SetVisible(false, true);

    m_mode = kFree;
    m_hero = -1;
    // Kept so that Close can give the world its former edge fade back.
    m_savedEdgeFade = m_world.GetEdgeFade();
    m_world.SetEdgeFade(4.0f);
    // In a cage zone the hero stays where he is: MoveHeroTo refuses to move him, and StartTopic
    // brings the partner to him instead.
    m_cage = m_hasZone && m_zone.cage;
    m_services.PlayBriefingMusic(m_hasZone ? m_zone.island : std::string("rozuv"));
    m_world.ResumeAmbientSounds();
    m_services.SetNightMode(false, 0.0f);

    AddInputListener(new CViewInputHandler(m_interface));
    AddInputListener(new CHotSpot2(m_interface));

    if (CCamera* camera = m_services.GetCamera()) {
        // Close reverses these flags: it sets kFixed again and clears kBounded and kBriefing.
        camera->SetFlags(camera->GetFlags() & ~CCamera::kFixed);
        if (m_hasZone && m_zone.restricted)
            camera->SetBounds(CVector(m_zone.restriction[0], m_zone.restriction[1], 0.0f), m_zone.restriction[2]);
        camera->SetFlags(camera->GetFlags() | CCamera::kBriefing);
        // No unit is followed until OnUnitAdded learns which one is the hero.
        camera->SetCarrierKey(-1);
    }
    m_automatic = false;
    m_voice = -1;
    m_speaking = -1;

    if (m_world.IsMultiplayer()) {
        m_partyPanel = new CPartyPanel(m_interface, m_world.GetPartySession(m_services));
        // The panel shares this variable by pointer. While it is not 0, the mouse handlers pass
        // input to the panel alone and the keyboard only accepts Escape, which resets it.
        m_partyPanel->SetKickBanMode(&m_kickBanMode);
        AddChild(m_partyPanel);
        OnPlayersChanged(1);
    }
    // Gathered once here, so that UpdateHighlights goes through just the units that carry a name
    // id.
    for (int32_t key : m_world.GetOwnUnits())
        if (IsNameId(key)) m_namedUnits.push_back(key);
}

void CBriefingScreen::Close() {
    m_world.SetEdgeFade(m_savedEdgeFade);
    m_world.StopAllSounds();
    if (CCamera* camera = m_services.GetCamera())
        camera->SetFlags((camera->GetFlags() | CCamera::kFixed) & ~(CCamera::kBounded | CCamera::kBriefing));
    m_script.Close();
    m_world.StopListening(this);
}

bool CBriefingScreen::Draw(CD3DVisualizator* renderer) {
    m_interface->DrawWorld();
    // Repeated every frame because units can move under a resting cursor, and because Advance has
    // hidden the name label, which only OnMouseMove shows again. It must precede CScreen::Draw for
    // the label to appear in this frame.
    OnMouseMove(0, m_interface->GetCursorX(), m_interface->GetCursorY());
    ClearDepthOverWorld(renderer);
    return CScreen::Draw(renderer);
}

// Maps the id of a name to its display name. The text "pers anna" is filed under the id of "anna",
// and only its first line is kept; a text without a line break is taken whole.
void CBriefingScreen::LoadPersonNames() {
    for (const std::string& name : m_world.ListTexts("pers *")) {
        // The prefix "pers " is five characters long, so a name of that length or less has no
        // person in it.
        if (name.size() <= 5) continue;
        std::string text;
        if (!m_world.GetText(name, text)) continue;
        m_personNames[MakeNameId(name.substr(5))] = text.substr(0, text.find_first_of("\r\n"));
    }
}

// Fills m_topics with the open topics of one unit, read from variables b.unit.topic whose value is
// 1. A topic starting with "constr" is held back and added last, and if there are several the last
// one found is kept. Hovering in kFree refills the same list, so OpenTopics collects afresh.
void CBriefingScreen::CollectTopics(int32_t unit) {
    m_topics.clear();
    std::string constructor;
    for (const auto& [name, value] : m_world.SelectVars("b.")) {
        if (value != 1.0f) continue;
        const CStringArray parts = BriefingSplitDots(name);
        if (parts.size() != 3 || MakeNameId(parts[1]) != unit) continue;
        if (StartsWithNoCase(parts[2], "constr"))
            constructor = parts[2];
        else
            m_topics.push_back(parts[2]);
    }
    if (m_world.IsMultiplayer()) std::sort(m_topics.begin(), m_topics.end());
    if (!constructor.empty()) m_topics.push_back(constructor);
}

std::string CBriefingScreen::GetTopicTitle(const std::string& topic) {
    std::string name = BriefingLower(topic);
    // Numbered constructor topics share one title text, "briefing constr".
    if (name.rfind("constr", 0) == 0) name = "constr";
    std::string text;
    if (!m_world.GetText("briefing " + name, text)) return {};
    return text.substr(0, text.find_first_of("\r\n"));
}

// Draws the rows from m_scrollPosition on. m_hovered counts visible rows, not topics: with
// position 2 and m_hovered 1, topic 3 is drawn in white.
void CBriefingScreen::DrawTopics() {
    CI3DSurface* surface = GetSurfaces()[0].get();
    const std::string prefix = m_world.GetString("topic_prefix");
    CI3DSurfaceDC dc{*surface};
    surface->Clear();
    int32_t y = 34;
    for (size_t i = static_cast<size_t>(m_scrollPosition); i < m_topics.size() && y <= 153; ++i, y += 24) {
        const bool hovered = static_cast<int32_t>(i) - m_scrollPosition == m_hovered;
        surface->DrawText(prefix + " " + GetTopicTitle(m_topics[i]), {15, y - 22, 380, y}, 1,
                          hovered ? kBriefingWhite : kBriefingTextColour, 0, true);
    }
}

void CBriefingScreen::RemoveTopicRows() {
    // ClearHitRegions drops every region of the screen, so the flag limits it to the times when
    // topic rows were really added.
    if (!m_rowRegions) return;
    ClearHitRegions();
    m_rowRegions = false;
}

// Opens the topic list for a unit, or falls back to kFree when that unit has nothing to say.
void CBriefingScreen::OpenTopics(int32_t unit) {
    CollectTopics(unit);
    if (m_topics.empty()) {
        m_mode = kFree;
        return;
    }
    SBriefingUnit hero;
    // Cancels the hero's current order so that he does not walk on while the list is open. In a
    // cage he has no walking order from this screen.
    if (!m_cage && Unit(m_hero, hero) && hero.serverPart && !hero.busy) m_world.ClearOrder(m_hero);
    RemoveTopicRows();
    for (int32_t row = 0; row < kBriefingRows; ++row)
        AddHitRegion()->SetRect(210, 440 + 24 * row, 570, 464 + 24 * row);
    m_rowRegions = true;
    // Added after the emptiness check above, so a unit without topics gets no list holding only
    // the farewell. StartTopic treats this word as closing the list.
    m_topics.emplace_back("goodbye");
    const auto count = static_cast<int32_t>(m_topics.size());
    // The range is the highest first row: 8 entries give 3, so rows 3 to 7 are the last view,
    // while 5 or fewer give 0.
    m_scrollBar->SetRange(count <= kBriefingRows ? 0 : count - kBriefingRows);
    m_scrollBar->SetPosition(0);
    m_scrollPosition = 0;
    m_hovered = -1;
    DrawTopics();
    m_mode = kTopics;
}

// Casts and places the actors for m_chosenTopic. With immediate they are put on their spots and
// the talk begins in this call; otherwise they walk and kStaging waits for them. With remember the
// places they came from are stored; it is false when staging is cut short, because by then they
// have already left those places.
void CBriefingScreen::StartTopic(bool immediate, bool remember) {
    m_immediate = immediate;
    if (m_hero < 0) {
        m_mode = kFree;
        m_automatic = false;
        return;
    }
    const std::string& topic = m_chosenTopic;
    if (topic == "goodbye") {
        m_mode = kFree;
        return;
    }
    if (StartsWithNoCase(topic, "constr")) {
        // The number starts at the eighth character, past one separator: "constr_12" gives 12, and
        // a name of seven characters or fewer gives 0.
        const int32_t number = topic.size() > 7 ? ScriptInt(topic.substr(7)) : 0;
        // The change to camp mode is requested only for a trader that exists; the screen returns
        // to kFree either way.
        if (m_world.HasTrader(number)) {
            m_world.SetConstructorState(static_cast<float>(number));
            m_world.RequestMode(kCampMode);
        }
        m_mode = kFree;
        return;
    }
    std::string text;
    if (!m_world.GetText("briefing " + topic, text)) {
        m_mode = kFree;
        m_automatic = false;
        return;
    }
    m_partner = -1;
    m_third = -1;
    // The cast comes from the names the script shows. The first present unit other than the hero
    // becomes the partner, and a different one after that the third actor; with more of them, the
    // last one named is kept.
    for (const std::string& name : CPhraseScript::ShownNames(text)) {
        const int32_t key = MakeNameId(name);
        SBriefingUnit unit;
        if (key == m_hero || !Unit(key, unit)) continue;
        if (m_partner < 0)
            m_partner = key;
        else if (key != m_partner)
            m_third = key;
    }
    SBriefingUnit partner, hero;
    // A talk needs both hero and partner, since the spots are worked out from their positions.
    if (m_partner < 0 || !Unit(m_partner, partner) || !Unit(m_hero, hero)) {
        m_mode = kFree;
        m_automatic = false;
        return;
    }
    // Spot 0 is the partner's, 1 the hero's and 2 the third actor's. A unit faces along -axisY, so
    // the mover is placed r in front of the one who stays. Partner at (0, 0) with axisY (0, 1) and
    // radius 0.5: r is 3 and the hero's spot is (0, -3).
    const float r = partner.radius + 2.5f;
    CVector& a = m_spots[0];
    CVector& b = m_spots[1];
    CVector& c = m_spots[2];
    if (!m_cage) {
        a = partner.position;
        b = a - partner.axisY * r;
    } else {
        b = hero.position;
        a = b - hero.axisY * r;
        // The partner moves only in a cage, so only then is there a place to send it back to.
        if (remember) {
            m_partnerPlace = partner.position;
            m_partnerDirection = -partner.axisY;
        }
    }
    // The third spot lies to the side of the midpoint, half the pair's distance away. With a at
    // (0, 0) and b at (0, -3), m is (0, -1.5) and c is (1.5, -1.5).
    const CVector m = (a + b) * 0.5f;
    c = CVector(m.x + (a.y - m.y), m.y + (m.x - a.x), m.z);
    SBriefingUnit third;
    if (remember && Unit(m_third, third)) {
        m_thirdPlace = third.position;
        m_thirdDirection = -third.axisY;
    }
    // Partner and hero face each other, and the third actor faces the middle between them.
    m_spotDirections[0] = Ground(b - a);
    m_spotDirections[1] = Ground(a - b);
    m_spotDirections[2] = Ground(m - c);

    // Walkers left from an earlier staging hand over their targets.
    for (auto it = m_walkers.begin(); it != m_walkers.end();) {
        const bool isThird = m_third >= 0 && it->unit == m_third;
        const bool partnerInCage = m_cage && it->unit == m_partner;
        if (!isThird && !partnerInCage) {
            ++it;
            continue;
        }
        // A walker without wait is on its way home from an earlier talk, so its target is the true
        // home and replaces the position halfway there that was just stored. A walker with wait
        // was heading for a talk spot and is dropped without touching the stored home.
        if (!it->wait) {
            if (isThird) {
                m_thirdPlace = it->spot;
                m_thirdDirection = it->direction;
            } else {
                m_partnerPlace = it->spot;
                m_partnerDirection = it->direction;
            }
        }
        it = m_walkers.erase(it);
    }

    if (!m_cage) MoveActor(m_hero, b, a - b, true, immediate, false);
    if (m_third >= 0) MoveActor(m_third, c, m - c, true, immediate, false);
    if (m_cage) MoveActor(m_partner, a, b - a, true, immediate, false);
    // Placed actors need no waiting. Otherwise Advance starts the phrases once no walker marked
    // wait is still under way.
    if (immediate)
        BeginPhrases();
    else
        m_mode = kStaging;
}

// Sends a unit to a spot and lets it turn there, or puts it there at once. Units without
// serverPart are left alone. A busy unit gets neither order nor walker, so staging does not wait
// for it.
void CBriefingScreen::MoveActor(int32_t unit, const CVector& spot, const CVector& direction, bool wait,
                                bool immediate, bool run) {
    SBriefingUnit actor;
    if (!Unit(unit, actor) || !actor.serverPart) return;
    // Keeps the actor's own height; the spot supplies only the ground position.
    const CVector target(spot.x, spot.y, actor.position.z);
    const CVector facing = Ground(direction);
    if (immediate) {
        m_world.PlaceUnit(unit, target, facing);
        return;
    }
    if (actor.busy) return;
    m_walkers.push_back({target, facing, unit, 1, wait, 0.0f});
    m_world.OrderMove(unit, target, run);
}

// Steps each walker through its states: 1 is walking, 2 is turning on the spot, 0 is finished and
// removed at the end of the call.
void CBriefingScreen::UpdateWalkers(float seconds) {
    for (SWalker& walker : m_walkers) {
        walker.elapsed += seconds;
        SBriefingUnit unit;
        if (!Unit(walker.unit, unit)) {
            // A unit that has gone is dropped, otherwise staging would keep waiting for it.
            walker.state = 0;
            continue;
        }
        if (walker.elapsed > kWalkLimit) {
            m_world.PlaceUnit(walker.unit, walker.spot, walker.direction);
            walker.state = 0;
        } else if (walker.state == 1) {
            // Arrival means within 0.1 of the spot. Only then is the turn ordered, so that it does
            // not compete with the walk.
            if (GroundDistanceSquared(unit.position, walker.spot) < 0.01f) {
                walker.state = 2;
                m_world.OrderRotate(walker.unit, walker.direction);
            }
        } else if (walker.state == 2) {
            // Compares facing directions, not places. For vectors of length 1 a difference of 0.1
            // is an angle of about 6 degrees.
            if (GroundDistanceSquared(-unit.axisY, walker.direction) < 0.01f) walker.state = 0;
        }
    }
    m_walkers.erase(std::remove_if(m_walkers.begin(), m_walkers.end(), [](const SWalker& w) { return w.state == 0; }),
                    m_walkers.end());
}

// Opens the script of the chosen topic, remembers the view for EndTalk and plays the first phrase.
void CBriefingScreen::BeginPhrases() {
    StopVoice();
    m_world.FadeMusic(false);
    std::string text;
    if (!m_world.GetText("briefing " + m_chosenTopic, text) || !m_script.Open(text)) {
        m_mode = kFree;
        return;
    }
    m_world.SendObjectMark(kClearSelection, 0);
    m_world.GetCamera(m_storedEye, m_storedTarget);
    // The program's camera looks along the Z axis of its orientation.
    if (CCamera* camera = m_services.GetCamera()) {
        m_storedEye = camera->WorldPosition();
        // One unit ahead of the eye along the view axis is enough, since the target only has to
        // give the direction.
        m_storedTarget = m_storedEye + camera->WorldOrientation().GetAxisZ();
    }
    m_log.clear();
    m_textPanel->SetText(std::string());
    m_mode = kPhrases;
    m_firstPhrase = true;
    NextPhrase(false);
}

// Tries the unit's own name first, then the person list, and last the bare name from the script,
// which is also used when no such unit is present.
std::string CBriefingScreen::SpeakerName(const std::string& name) {
    const int32_t key = MakeNameId(name);
    SBriefingUnit unit;
    if (!Unit(key, unit)) return name;
    // The name comes from the network or a save: shown without mark-up.
    if (!unit.name.empty()) return PlainScrollText(unit.name);
    const std::string& person = GetPersonName(key);
    return person.empty() ? name : person;
}

// The value -1 means that no voice is playing, so calling this twice does no harm.
void CBriefingScreen::StopVoice() {
    if (m_voice != -1) m_world.StopSound(m_voice);
    m_voice = -1;
}

void CBriefingScreen::StopLips(int32_t unit) { m_world.SetLips(unit, false); }

bool CBriefingScreen::SpeechEnded() const {
    // A spoken phrase lasts as long as its sound. A silent one lasts until m_phraseTimer falls
    // below 0, and Advance counts that down only while there is no voice.
    return m_voice == -1 ? m_phraseTimer < 0.0f : !m_world.IsSoundPlaying(m_voice);
}

// Plays one step of the script: actors come and go, then text, voice, camera and animation follow.
// With skip, used for fast-forwarding, the actors still change but the text goes only to m_log,
// nothing is spoken, and the camera moves only on the final step.
void CBriefingScreen::NextPhrase(bool skip) {
    SPhraseStep step;
    m_script.ReadStep(step);
    // Done before the camera and animation, which look the speaker up in m_shown.
    for (const SPhraseAction& action : step.actions) {
        if (action.kind == SPhraseAction::kShow)
            ShowActor(action.name, action.slot);
        else
            HideActor(action.name, skip, action.run);
    }
    std::string composed;
    if (step.phraseRead) {
        composed = ComposePhrase(SpeakerName(step.speaker), step.text, step.lips);
        // Logged on normal steps too, so that a later fast-forward can show the whole talk from
        // its beginning.
        m_log += composed;
        StopVoice();
        if (!skip) {
            // The topic names a folder below "briefing" and nothing more.
            const bool plainTopic = !m_chosenTopic.empty() &&
                                    m_chosenTopic.find_first_of("\\/:") == std::string::npos &&
                                    m_chosenTopic.find("..") == std::string::npos;
            // Without a speech number, or with a topic that holds path characters, m_voice stays
            // -1 and the timer set below paces the phrase.
            if (step.speech >= 1 && plainTopic) {
                char file[64];
                // Speech 3 of topic "inn" becomes briefing\inn\3.mp3.
                std::snprintf(file, sizeof file, "\\%d.mp3", step.speech);
                m_voice = m_world.PlaySpeech("briefing\\" + m_chosenTopic + file);
            }
            m_phraseTimer = PhraseSeconds(composed, m_firstPhrase);
        }
    }
    if (!skip) m_textPanel->AppendText(composed);
    // The talk is over on the last phrase, and also when the script had no phrase left to read.
    const bool over = !step.phraseRead || step.last;
    if (over) {
        m_mode = kClosing;
        ListRewards(skip);
    }
    if (!skip || over) {
        // Brings back actors whom the previous camera preset had moved out of sight, before a new
        // preset may hide others.
        m_world.SetUnitHeight(m_hero, 0.0f);
        m_world.SetUnitHeight(m_partner, 0.0f);
        for (const auto& [unit, name] : m_shown) {
            // The camera follows the speaker only if that speaker is among the shown actors;
            // otherwise it stays where it is.
            if (BriefingLower(name) != BriefingLower(step.speaker)) continue;
            if (step.customCamera) {
                // For a custom camera, 2, 3 and 4 choose the subject. Other values give -2, which
                // stands for the pair and reaches PlaceCamera as -1, so that it differs from a
                // missing third actor.
                const int32_t subject = step.cameraPreset == 2   ? m_hero
                                        : step.cameraPreset == 3 ? m_partner
                                        : step.cameraPreset == 4 ? m_third
                                                                 : -2;
                SBriefingUnit found;
                if (subject == -2 || Unit(subject, found))
                    PlaceCamera(subject == -2 ? -1 : subject, step.cameraAngle, step.cameraDistance,
                                step.cameraHeight);
            } else {
                int32_t preset = step.cameraPreset;
                // Without a preset the first phrase shows the group; after that the shot depends
                // on who speaks: 2 for the hero, 4 for the third actor, 3 for others.
                if (preset < 1) preset = m_firstPhrase ? 1 : unit == m_hero ? 2 : unit == m_third ? 4 : 3;
                ApplyCameraPreset(preset);
            }
        }
    }
    if (!skip && step.phraseRead) {
        // The listeners are quietened before the speaker starts, so the previous speaker's lips
        // stop in the same step.
        for (const auto& [unit, name] : m_shown) {
            if (BriefingLower(name) == BriefingLower(step.speaker)) continue;
            PlayTalkAnimation(unit, false);
            StopLips(unit);
        }
        for (const auto& [unit, name] : m_shown) {
            if (BriefingLower(name) != BriefingLower(step.speaker)) continue;
            if (step.animation >= 1) {
                m_world.ResetUnit(unit, true);
                m_world.PlayAnimation(unit, step.animation);
            } else {
                PlayTalkAnimation(unit, true);
            }
            m_world.SetLips(unit, step.lips);
            // Remembered so that Advance can stop these lips when the last phrase has ended.
            m_speaking = unit;
        }
    }
    m_firstPhrase = false;
    // End of a fast-forward: the panel, which got none of the skipped text, now takes the full log
    // and scrolls to its end, and the actors fall idle.
    if (skip && over) {
        m_textPanel->SetText(m_log);
        m_textPanel->SetPosition(m_textPanel->GetRange());
        for (const auto& [unit, name] : m_shown) {
            StopLips(unit);
            PlayTalkAnimation(unit, false);
        }
        m_speaking = -1;
        RemoveAllPictures();
    }
}

// With skip the line goes to the log alone, because NextPhrase then hands the whole log to the
// panel.
void CBriefingScreen::AddLogLine(const std::string& content, bool skip) {
    const std::string line = ColourCode(255, 255, 255) + " " + content + "\n";
    m_log += line;
    if (!skip) m_textPanel->AppendText(line);
}

// Appends what the topic gives and takes as lines below the talk. A topic without rewards adds
// nothing.
void CBriefingScreen::ListRewards(bool skip) {
    SBriefingRewards rewards;
    if (!m_world.FindRewards(m_chosenTopic, rewards)) return;
    // Drops the fraction rather than rounding: 12.9 is shown as 12.
    const auto whole = [](float value) { return std::to_string(static_cast<int64_t>(value)); };
    if (rewards.experience > 0.0f) AddLogLine(m_world.GetString("brief_get_exp") + " " + whole(rewards.experience), skip);
    if (rewards.money > 0.0f) AddLogLine(m_world.GetString("brief_get_money") + " " + whole(rewards.money), skip);
    const auto items = [&](const std::vector<std::string>& names, const char* key) {
        for (const std::string& item : names) {
            std::string line;
            if (m_world.ItemLine(item, line)) AddLogLine(m_world.GetString(key) + " " + line, skip);
        }
    };
    items(rewards.giveItems, "brief_get_item");
    // In multiplayer a topic starting with z also lists the quest items held as lost, ahead of the
    // topic's own list of taken items.
    if (m_world.IsMultiplayer() && !m_chosenTopic.empty() && (m_chosenTopic[0] == 'z' || m_chosenTopic[0] == 'Z'))
        for (const std::string& line : m_world.GetQuestItemsHeld())
            AddLogLine(m_world.GetString("brief_lost_item") + " " + line, skip);
    items(rewards.takeItems, "brief_lost_item");
    const auto quests = [&](const std::vector<std::string>& names, const char* key) {
        for (const std::string& quest : names) {
            const CStringArray parts = BriefingSplitDots(quest);
            std::string text;
            // The last of three dotted parts names the text: "q.town.wolf" looks up "quest wolf"
            // and shows its first line.
            if (parts.size() == 3 && m_world.GetText("quest " + parts[2], text))
                AddLogLine(m_world.GetString(key) + " " + text.substr(0, text.find_first_of("\r\n")), skip);
        }
    };
    quests(rewards.giveQuests, "brief_get_quest");
    quests(rewards.completeQuests, "brief_complete_quest");
    if (rewards.specials >= 1) {
        char key[48];
        // Specials 2 uses the text brief_get_specials_2.
        std::snprintf(key, sizeof key, "brief_get_specials_%d", rewards.specials);
        AddLogLine(m_world.GetString(key), skip);
    }
}

// Ends the talk and undoes its staging: sound, pictures, marks, weapons, heights and holds. It
// then sends actors home, completes the briefing variable and restores the view.
void CBriefingScreen::EndTalk() {
    StopVoice();
    m_world.FadeMusic(true);
    RemoveAllPictures();
    for (const auto& [unit, name] : m_shown) {
        m_world.SendObjectMark(kHighlightOff, unit);
        StopLips(unit);
        SBriefingUnit actor;
        if (Unit(unit, actor) && actor.serverPart) {
            m_world.SetWeaponShown(unit, true);
            m_world.SetUnitHeight(unit, 0.0f);
            m_world.ResetUnit(unit, false);
            m_world.HoldUnit(unit, false);
        }
    }
    m_shown.clear();
    m_speaking = -1;
    // Camera presets can hide these two even when they are not in m_shown, so they are reset
    // separately.
    m_world.SetUnitHeight(m_hero, 0.0f);
    m_world.SetUnitHeight(m_partner, 0.0f);
    if (m_third >= 0) {
        // Sent home without wait, so a new talk is not held up by the walk; if one starts
        // meanwhile, StartTopic takes the home over from this walker.
        MoveActor(m_third, m_thirdPlace, m_thirdDirection, false, false, false);
        m_third = -1;
    }
    if (m_cage && m_partner >= 0) MoveActor(m_partner, m_partnerPlace, m_partnerDirection, false, false, false);
    for (const auto& [name, value] : m_world.SelectVars("b.")) {
        (void)value;
        const CStringArray parts = BriefingSplitDots(name);
        // Matched by topic alone and without regard to case; only the first match is completed.
        if (parts.size() == 3 && BriefingLower(parts[2]) == BriefingLower(m_chosenTopic)) {
            m_world.CompleteBriefing(name);
            break;
        }
    }
    m_mode = kFree;
    // BeginPhrases cleared the selection, so the hero is selected again here.
    m_world.SendObjectMark(kSelect, m_hero);
    // A talk that the zone started by itself ends with the view on the hero. One the player chose
    // returns to the camera stored by BeginPhrases.
    if (m_automatic) {
        SBriefingUnit hero;
        if (Unit(m_hero, hero)) m_world.SendViewPosition(hero.position);
        if (CCamera* camera = m_services.GetCamera()) camera->SetFlags(camera->GetFlags() & ~CCamera::kFixed);
        m_automatic = false;
    } else {
        m_world.SendCameraPlacement(m_storedEye, m_storedTarget, 0);
    }
}

// Starts a talking or idle animation: 1 or 2 for most models, one of four for "unhuma". The low
// two bits of the random number choose: 5 & 3 is 1, which gives animation 6 for talking and 10 for
// idling.
void CBriefingScreen::PlayTalkAnimation(int32_t unit, bool talking) {
    SBriefingUnit actor;
    if (!Unit(unit, actor)) return;
    int32_t number = talking ? 1 : 2;
    if (actor.model == "unhuma") {
        static constexpr int32_t kTalk[4] = {1, 6, 7, 8};
        static constexpr int32_t kIdle[4] = {2, 10, 12, 13};
        const uint32_t pick = m_services.NextRandom() & 3;
        number = talking ? kTalk[pick] : kIdle[pick];
    }
    if (!actor.serverPart) return;
    m_world.ResetUnit(unit, true);
    m_world.PlayAnimation(unit, number);
}

// When an actor in the talk finishes an animation, it gets an idle one, so it does not stand
// frozen. Units outside the talk, and calls while another screen is active, are ignored.
void CBriefingScreen::OnActorActionDone(int32_t unit) {
    if (m_interface->GetActiveScreen() != this || FindShown(unit) < 0) return;
    PlayTalkAnimation(unit, false);
}

int32_t CBriefingScreen::FindShown(int32_t unit) const {
    for (size_t i = 0; i < m_shown.size(); ++i)
        if (m_shown[i].first == unit) return static_cast<int32_t>(i);
    return -1;
}

// A name that belongs to a present unit joins the talk; any other name is tried as a quest item
// whose picture is shown in the given slot.
void CBriefingScreen::ShowActor(const std::string& name, int32_t slot) {
    const int32_t key = MakeNameId(name);
    SBriefingUnit unit;
    if (Unit(key, unit)) {
        // Removed and added again, so a unit is listed once even if the script shows it twice.
        if (const int32_t i = FindShown(key); i >= 0) m_shown.erase(m_shown.begin() + i);
        m_shown.emplace_back(key, name);
        m_world.SendObjectMark(kHighlightOn, key);
        if (unit.serverPart) {
            if (key == m_hero) m_world.SetWeaponShown(key, false);
            // An actor plays only what the talk gives it until it is hidden
            // or the talk ends.
            m_world.HoldUnit(key, true);
            m_world.ResetUnit(key, true);
        }
        return;
    }
    if (slot < 0) return;
    // An item already on display is taken down first, so the same picture never hangs in two
    // slots.
    for (const SItemPicture& picture : m_pictures)
        if (BriefingLower(picture.name) == BriefingLower(name)) {
            HideActor(name, false, false);
            break;
        }
    std::string pictureKey = name;
    // Script names use underscores where item names have spaces: "old_ring" is looked up as "old
    // ring".
    ReplaceChar(pictureKey, '_', ' ');
    const int32_t number = m_world.QuestItemPicture(BriefingLower(pictureKey));
    if (number < 0) return;
    const float x = kSlotX[slot % 7];
    const float y = kSlotY[slot % 7];
    SItemPicture picture;
    picture.name = name;
    // Only slots 0 to 6 get a dark backing and a frame. Slot 7 shows the bare item, and higher
    // slots show it translucent.
    if (slot <= 6) {
        if ((picture.background = AddFigure(std::string()))) {
            picture.background->CreateRect(20.0f, kBriefingScale, x - 60, y - 60, x + 60, y + 60, 0, 0, 0, 0);
            picture.background->SetTexture(nullptr);
            picture.background->SetColor(0xA0000000);
        }
        if ((picture.frame = AddFigure(std::string())))
            picture.frame->CreateBorder(20.0f, kBriefingScale, x - 65, y - 65, x + 65, y + 65, 5.0f, 2, 254, 180, 249);
    }
    char figureName[32];
    // Number 12 gives the figure "initqu12item" and, below, the image "quitem0012".
    std::snprintf(figureName, sizeof figureName, "initqu%ditem", number);
    picture.figure = AddFigure(figureName);
    // Without the item figure there is nothing to frame, so the parts already added are removed;
    // the picture is not in m_pictures yet and nothing else would do it.
    if (!picture.figure) {
        if (picture.background) RemoveFigure(picture.background);
        if (picture.frame) RemoveFigure(picture.frame);
        return;
    }
    if (slot > 7) picture.figure->SetColor(0x82FFFFFF);  // translucent white
    picture.texture = AddTextureById(256, 256, 33);
    char image[32];
    std::snprintf(image, sizeof image, "quitem%04d", number);
    if (picture.texture) DrawImageToTexture(picture.texture, image, 64, 64, 64, 64, 0, 192);
    picture.figure->SetTexture(picture.texture);
    picture.figure->SetScreenPosition(x, y, 12.0f);
    picture.figure->LocalOrientation() = CQuaternion::FromAxisAngle(CVector(1.0f, 0.0f, 0.0f), kBriefingHalfTurn);
    m_pictures.push_back(picture);
}

// Takes down the texture and up to three figures of one picture. The index must be valid, and the
// entry is erased last because the reference points into the vector.
void CBriefingScreen::RemovePicture(size_t index) {
    SItemPicture& picture = m_pictures[index];
    if (picture.texture) RemoveTexture(picture.texture);
    if (picture.figure) RemoveFigure(picture.figure);
    if (picture.background) RemoveFigure(picture.background);
    if (picture.frame) RemoveFigure(picture.frame);
    m_pictures.erase(m_pictures.begin() + static_cast<std::ptrdiff_t>(index));
}

// Removes from the back, so no remaining entry has to shift.
void CBriefingScreen::RemoveAllPictures() {
    while (!m_pictures.empty()) RemovePicture(m_pictures.size() - 1);
}

// Takes a unit out of the talk and gives it back its weapon, height and freedom to act, or removes
// the item picture of that name. A third actor also goes home, at once when immediate is set.
void CBriefingScreen::HideActor(const std::string& name, bool immediate, bool run) {
    const int32_t key = MakeNameId(name);
    SBriefingUnit unit;
    if (Unit(key, unit)) {
        if (const int32_t i = FindShown(key); i >= 0) {
            m_world.SendObjectMark(kHighlightOff, key);
            StopLips(key);
            if (unit.serverPart) {
                m_world.SetWeaponShown(key, true);
                m_world.SetUnitHeight(key, 0.0f);
                m_world.ResetUnit(key, false);
                m_world.HoldUnit(key, false);
            }
            m_shown.erase(m_shown.begin() + i);
        }
        if (key == m_third) {
            MoveActor(key, m_thirdPlace, m_thirdDirection, false, immediate, run);
            // Cleared so that EndTalk does not send the same actor home a second time.
            m_third = -1;
        }
        return;
    }
    for (size_t i = 0; i < m_pictures.size(); ++i)
        if (BriefingLower(m_pictures[i].name) == BriefingLower(name)) {
            RemovePicture(i);
            return;
        }
}

// Places the eye around a target at a given angle, distance and height. A subject below 0, or one
// that is not present, means the hero and partner as a pair.
void CBriefingScreen::PlaceCamera(int32_t subject, float angle, float distance, float height) {
    CVector target, v;
    SBriefingUnit unit;
    if (subject >= 0 && Unit(subject, unit)) {
        target = unit.position;
        v = -unit.axisY;
        // Cast members are framed by their staging spot and direction rather than by where they
        // stand at the moment.
        const int32_t spot = subject == m_hero ? 1 : subject == m_partner ? 0 : subject == m_third ? 2 : -1;
        if (spot >= 0) {
            target = m_spots[spot];
            v = m_spotDirections[spot];
        }
        // Aims at the front of the body and its full height instead of at the unit's origin on the
        // ground.
        target.x += unit.radius * v.x;
        target.y += unit.radius * v.y;
        target.z += unit.height;
    } else {
        target = (m_spots[0] + m_spots[1]) * 0.5f;
        // Looks at the pair from the side opposite the third spot. With spots (0, 0) and (0, -3),
        // v becomes (-1, 0); preset 1 has distance 3 times 3, so the eye stands at (-9, -1.5), 1.5
        // above the target.
        v = CVector(m_spots[1].y - m_spots[0].y, m_spots[0].x - m_spots[1].x, 0.0f);
    }
    v = Ground(v);
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    // Turns v by the angle, clockwise seen from above: (0, 1) at 90 degrees becomes (1, 0).
    const CVector eye(target.x + distance * (v.x * c + v.y * s), target.y + distance * (v.y * c - v.x * s),
                      target.z + height);
    m_world.SendCameraPlacement(eye, target, 1);
}

// Applies one of the twelve shots; numbers outside 1 to 12 leave the camera alone.
void CBriefingScreen::ApplyCameraPreset(int32_t preset) {
    if (preset < 1 || preset > 12) return;
    const SPreset& p = kPresets[preset - 1];
    if (p.hidden == 2 || p.hidden == 5) m_world.SetUnitHeight(m_hero, kHiddenHeight);
    if (p.hidden == 3 || p.hidden == 5) m_world.SetUnitHeight(m_partner, kHiddenHeight);
    const float angle = p.degrees * kBriefingHalfTurn / 180.0f;
    if (p.subject == 0) {
        // Group distances are multiples of the gap between partner and hero, so the pair fits the
        // shot whatever the partner's radius.
        const float d = std::sqrt(GroundDistanceSquared(m_spots[0], m_spots[1]));
        PlaceCamera(-1, angle, p.distance * d, p.height);
        return;
    }
    const int32_t subject = p.subject == 2 ? m_hero : p.subject == 3 ? m_partner : m_third;
    SBriefingUnit unit;
    if (Unit(subject, unit)) PlaceCamera(subject, angle, p.distance, p.height);
}

void CBriefingScreen::Update() { Advance(m_services.FrameSeconds(m_interface->GetFrameSeconds())); }

// One frame of the screen: finds the hero, starts a waiting briefing, hides everything, moves the
// walkers, then shows and runs the current mode. Only kFree and kTopics reach the highlight and
// exit checks at the end; the other modes return early.
void CBriefingScreen::Advance(float seconds) {
    // The party's first unit becomes the hero once the client holds it.
    if (m_hero < 0) {
        const int32_t key = m_world.GetHeroKey();
        SBriefingUnit unit;
        if (Unit(key, unit)) OnUnitAdded(key);
    }
    // The zone's briefing starts once its talk partner is there too.
    if (!m_waitingBriefing.empty() && m_mode == kFree && m_hero >= 0 && HasTalkPartner(m_waitingBriefing)) {
        // Copied before the waiting name is cleared, which also keeps the briefing from starting
        // twice.
        m_chosenTopic = m_waitingBriefing;
        m_waitingBriefing.clear();
        m_automatic = true;
        StartTopic(true, true);
    }
    CScreen::Update();
    for (CI3DFigure* figure : GetFigures()) figure->SetVisible(false);
    for (const auto& surface : GetSurfaces()) surface->SetVisible(false, false);
    m_scrollBar->SetVisible(false, true);
    m_textPanel->SetVisible(false, true);
    UpdateWalkers(seconds);
    const auto showPhrases = [&] {
        const auto& figures = GetFigures();
        // Figures from 2 on are the talk box and any item pictures added after it.
        for (size_t i = 2; i < figures.size(); ++i) figures[i]->SetVisible(true);
        m_textPanel->SetVisible(true, true);
    };
    switch (m_mode) {
    case kTopics: {
        GetSurfaces()[0]->SetVisible(true, false);
        GetFigures()[0]->SetVisible(true);
        GetFigures()[1]->SetVisible(true);
        m_scrollBar->SetVisible(true, true);
        int32_t position = 0;
        if (m_scrollBar->PollPosition(position)) {
            m_scrollPosition = position;
            DrawTopics();
        }
        break;
    }
    case kStaging: {
        // Only walkers marked wait count; actors on their way home do not delay the talk.
        const bool waiting = std::any_of(m_walkers.begin(), m_walkers.end(),
                                         [](const SWalker& w) { return w.wait && (w.state == 1 || w.state == 2); });
        if (!waiting) BeginPhrases();
        return;
    }
    case kPhrases:
        showPhrases();
        if (m_voice == -1) m_phraseTimer -= seconds;
        if (SpeechEnded()) NextPhrase(false);
        return;
    case kClosing:
        showPhrases();
        if (m_voice == -1) m_phraseTimer -= seconds;
        // The final phrase stays on screen until the player ends the talk, but the speaker's mouth
        // stops with the speech.
        if (SpeechEnded() && m_speaking >= 0) StopLips(m_speaking);
        return;
    default:
        break;
    }
    UpdateHighlights();
    UpdateLeaving();
}

// Marks the named units that have an open topic and unmarks the others, every frame, so a finished
// briefing loses its mark at once. Constructor topics do not count.
void CBriefingScreen::UpdateHighlights() {
    std::vector<int32_t> talking;
    for (const auto& [name, value] : m_world.SelectVars("b.")) {
        if (value != 1.0f) continue;
        const CStringArray parts = BriefingSplitDots(name);
        if (parts.size() == 3 && !StartsWithNoCase(parts[2], "constr")) talking.push_back(MakeNameId(parts[1]));
    }
    for (int32_t key : m_namedUnits) {
        SBriefingUnit unit;
        if (!Unit(key, unit)) continue;
        const bool on = std::find(talking.begin(), talking.end(), key) != talking.end();
        m_world.SendObjectMark(on ? kHighlightOn : kHighlightOff, key);
    }
}

// Leaves the zone when the living hero stands in the exit, the exit has a target other than
// "none", and that target's z variable is not 1.
void CBriefingScreen::UpdateLeaving() {
    if (!m_world.HasPartyMembers()) return;
    const std::string target = m_world.GetExitTarget();
    if (BriefingLower(target) == "none" || m_world.GetVar("z." + target) == 1.0f) return;
    SBriefingUnit hero;
    if (!Unit(m_hero, hero) || hero.dead || !m_world.HeroInExit()) return;
    m_services.SetFramePresentation(false);
    m_world.LeaveZone();
}

// Receives the answers of message boxes and the load screen. Cancelling the load screen leads to
// the main menu, like declining it after a lost game.
void CBriefingScreen::OnCommand(int32_t code) {
    switch (code) {
    case 0x10001:
        m_world.LeaveZone();
        break;
    case kGameOverBase + 1:
        m_interface->ActivateScreen(new CSaveLoadScreen(m_interface, m_services, false, true), true, true);
        break;
    case kGameOverBase + 2:
    case 0x90001:
    case CSaveLoadScreen::kCancelled:
        m_services.RequestMainMenu();
        break;
    default:
        break;
    }
    if (m_world.IsMultiplayer()) OnPlayersChanged(1);
}

void CBriefingScreen::OnObjectAdded(CGameObject* object) {
    if (object) OnUnitAdded(object->GetKey());
}

void CBriefingScreen::OnObjectRemoved(CGameObject* object) {
    if (object) OnUnitRemoved(object->GetKey());
}

// Reacts only to the hero: selects him, lets the camera follow him and starts the first open
// briefing of the zone, named b.zone.topic.
void CBriefingScreen::OnUnitAdded(int32_t unit) {
    if (unit < 0 || unit != m_world.GetHeroKey()) return;
    m_hero = unit;
    m_interface->GetPicking().Select(unit);
    if (CCamera* camera = m_services.GetCamera()) camera->SetCarrierKey(unit);
    if (!m_hasZone) return;
    for (const auto& [name, value] : m_world.SelectVars("b." + m_services.GetZoneName())) {
        const CStringArray parts = BriefingSplitDots(name);
        if (value != 1.0f || parts.size() != 3) continue;
        // The talk partner may arrive after the hero; the topic is then kept and Advance tries
        // again each frame.
        if (!HasTalkPartner(parts[2])) {
            m_waitingBriefing = parts[2];
            return;
        }
        m_chosenTopic = parts[2];
        m_automatic = true;
        StartTopic(true, true);
        return;
    }
}

bool CBriefingScreen::HasTalkPartner(const std::string& topic) {
    std::string text;
    // A missing text counts as ready, because waiting cannot help; StartTopic then finds no text
    // and returns to kFree.
    if (!m_world.GetText("briefing " + topic, text)) return true;
    for (const std::string& name : CPhraseScript::ShownNames(text)) {
        const int32_t key = MakeNameId(name);
        SBriefingUnit unit;
        if (key != m_hero && Unit(key, unit)) return true;
    }
    return false;
}

void CBriefingScreen::OnUnitRemoved(int32_t unit) {
    // With the hero at -1, Advance looks for him again each frame.
    if (unit >= 0 && unit == m_hero) m_hero = -1;
}

void CBriefingScreen::OnBriefing(const std::string& name) {
    m_chosenTopic = name;
    StartTopic(true, true);
}

void CBriefingScreen::OnPlayersChanged(int32_t value) {
    if (m_world.IsMultiplayer() && value && m_partyPanel) m_partyPanel->Rebuild();
}

void CBriefingScreen::OnEndOfGame(bool won) {
    (void)won;
    m_interface->PlaySound("buttons\\gameover.wav", false);
    m_interface->ActivateScreen(new CMessageBox(m_interface, m_services, "game_over", "game_over_msg", kGameOverBase,
                                                3, platform::DT_CENTER),
                                true, true);
}

// Returns the key of a living unit under the point, or -1. Dead units count as none, so a click on
// one is treated as a click on the ground.
int32_t CBriefingScreen::PickUnit(int32_t x, int32_t y, SBriefingUnit& unit) {
    const int32_t key = m_interface->GetPicking().PickUnitAt(x, y);
    return key > 0 && Unit(key, unit) && !unit.dead ? key : -1;
}

bool CBriefingScreen::GroundAt(int32_t x, int32_t y, CVector& out) {
    SGroundPoint point;
    if (!m_interface->GetPicking().ScreenToGround(x, y, point)) return false;
    out = CVector(point.x, point.y, point.z);
    return true;
}

void CBriefingScreen::PlayClick() { m_interface->PlaySound("buttons\\base\\click1.wav", false); }

// The party panel has first claim, then the controls of the screen, and what is left depends on
// the mode: walk or open topics, choose a topic, next phrase, or end the talk.
void CBriefingScreen::OnLButtonDown(uint32_t keys, int32_t x, int32_t y) {
    if (m_kickBanMode != 0) {
        if (m_partyPanel) m_partyPanel->OnLButtonDown(keys, x, y);
        return;
    }
    CScreen::OnLButtonDown(keys, x, y);
    if (IsHandled()) return;
    switch (m_mode) {
    case kFree: {
        SBriefingUnit unit;
        const int32_t key = PickUnit(x, y, unit);
        if (key < 0) {
            MoveHeroTo(x, y, false);
            return;
        }
        // A unit that is still doing something cannot be addressed.
        if (unit.serverPart && !unit.idle) return;
        PlayClick();
        OpenTopics(key);
        break;
    }
    case kTopics: {
        const int32_t row = HitTest(x, y);
        // With fewer topics than rows the lower regions are empty. The topic is row plus scroll
        // position: row 1 at position 2 is topic 3.
        if (row < 0 || row >= kBriefingRows || row + m_scrollPosition >= static_cast<int32_t>(m_topics.size())) return;
        PlayClick();
        m_chosenTopic = m_topics[static_cast<size_t>(row + m_scrollPosition)];
        RemoveTopicRows();
        StartTopic(false, true);
        break;
    }
    case kPhrases:
        PlayClick();
        NextPhrase(false);
        break;
    case kClosing:
        PlayClick();
        EndTalk();
        break;
    default:
        break;
    }
}

void CBriefingScreen::MoveHeroTo(int32_t x, int32_t y, bool run) {
    if (m_cage) return;
    SBriefingUnit hero;
    CVector ground;
    if (Unit(m_hero, hero) && hero.serverPart && !hero.busy && GroundAt(x, y, ground))
        m_world.OrderMove(m_hero, ground, run);
}

// In kFree a double click on the ground makes the hero run, and one on a unit that is still a
// walker is ignored. Anything else counts as a single click, so quick clicks through phrases are
// not lost.
void CBriefingScreen::OnLButtonDblClk(uint32_t keys, int32_t x, int32_t y) {
    if (m_kickBanMode != 0) return;
    CScreen::OnLButtonDblClk(keys, x, y);
    if (IsHandled()) return;
    if (m_mode == kFree) {
        SBriefingUnit unit;
        const int32_t key = PickUnit(x, y, unit);
        if (key < 0) {
            MoveHeroTo(x, y, true);
            return;
        }
        for (const SWalker& walker : m_walkers)
            if (walker.unit == key) return;
    }
    OnLButtonDown(keys, x, y);
}

// Sets the cursor shape and hover state for the current mode. Draw also calls it every frame, so
// it has to give the same result when nothing has moved.
void CBriefingScreen::OnMouseMove(uint32_t keys, int32_t x, int32_t y) {
    CMouseCursor& cursor = GetMouseCursor();
    if (m_kickBanMode != 0) {
        cursor.SetShape(kCursorCancel);
        if (m_partyPanel) m_partyPanel->OnMouseMove(keys, x, y);
        return;
    }
    cursor.SetShape(kCursorDefault);
    CScreen::OnMouseMove(keys, x, y);
    switch (m_mode) {
    case kTopics: {
        int32_t row = HitTest(x, y);
        if (row < 0 || row >= kBriefingRows || row + m_scrollPosition >= static_cast<int32_t>(m_topics.size())) row = -1;
        // Redraws the list only when the row changes, not on each call.
        if (row != m_hovered) {
            m_hovered = row;
            DrawTopics();
        }
        return;
    }
    case kPhrases:
        cursor.SetShape(kCursorTalk);
        return;
    case kClosing:
        cursor.SetShape(kCursorDefault);
        return;
    case kFree:
        break;
    default:
        return;
    }
    SBriefingUnit unit;
    const int32_t key = PickUnit(x, y, unit);
    if (key < 0) {
        CVector ground;
        const std::string target = m_world.GetExitTarget();
        // Shows the move cursor only over an exit that UpdateLeaving would accept as open.
        if (GroundAt(x, y, ground) && m_world.PointInExit(ground) && BriefingLower(target) != "none" &&
            m_world.GetVar("z." + target) != 1.0f)
            cursor.SetShape(kCursorMove);
        return;
    }
    if (m_world.IsMultiplayer() && key == m_hero) return;
    if (unit.serverPart && !unit.idle) return;
    // Collected here only to see whether the unit has something to say.
    CollectTopics(key);
    if (!m_topics.empty()) cursor.SetShape(kCursorTalk);
    const std::string& person = GetPersonName(key);
    if (person.empty()) return;
    CI3DSurface* label = GetSurfaces()[1].get();
    {
        CI3DSurfaceDC dc{*label};
        label->Clear();
        label->DrawText(person, {}, 1, kBriefingTextColour, platform::DT_CENTER, true);
    }
    int32_t lx = x, ly = y;
    // Back to the 800 by 600 layout. The label is 250 wide, so 125 to the left centres it on the
    // cursor.
    m_interface->UnscalePoint(lx, ly);
    label->MoveTo(lx - 125, ly - 20);
    label->SetVisible(true, false);
}

// Opens the log only if some active quest, a q variable with value 1, belongs to a known zone. In
// single player that zone must also lie on the current island.
void CBriefingScreen::OpenQuestLog() {
    if (!m_hasZone) return;
    for (const auto& [name, value] : m_world.SelectVars("q.")) {
        const CStringArray parts = BriefingSplitDots(name);
        if (value != 1.0f || parts.size() != 3) continue;
        SBriefingZone zone;
        if (!m_world.FindZone(parts[1], zone)) continue;
        if (!m_world.IsMultiplayer() && BriefingLower(zone.island) != BriefingLower(m_zone.island)) continue;
        auto* log = new CQuestLogScreen(m_interface, m_services, GameQuestLogWorld());
        log->Init(m_services.GetZoneName(), {}, false, true);
        m_interface->ActivateScreen(log, true, true);
        return;
    }
}

void CBriefingScreen::OnKeyDown(uint32_t key, uint32_t repeat, uint32_t flags) {
    if (m_kickBanMode != 0) {
        if (key == platform::VK_ESCAPE) m_kickBanMode = 0;
        return;
    }
    CScreen::OnKeyDown(key, repeat, flags);
    // Ends by itself, because NextPhrase changes the mode to kClosing at the last phrase or when
    // the script runs out.
    const auto fastForward = [&] {
        PlayClick();
        while (m_mode == kPhrases) NextPhrase(true);
    };
    // The step shared by Escape and Space. Escape also opens the menu, closes the topic list and
    // runs through all remaining phrases, whereas Space goes one phrase further.
    const auto advance = [&](bool escape) {
        switch (m_mode) {
        case kFree:
            if (escape) m_interface->ActivateScreen(new CEscapeMenuScreen(m_interface, m_services), true, true);
            break;
        case kTopics:
            if (escape) {
                RemoveTopicRows();
                m_mode = kFree;
            }
            break;
        case kStaging:
            // Cuts the walk short by placing the actors. The second argument is false so that
            // their stored homes are not overwritten with places along the way.
            StartTopic(true, false);
            break;
        case kPhrases:
            if (escape) {
                fastForward();
            } else {
                PlayClick();
                NextPhrase(false);
            }
            break;
        case kClosing:
            PlayClick();
            EndTalk();
            break;
        default:
            break;
        }
        SetHandled(true);
    };
    switch (key) {
    case platform::VK_BACK:
        if (m_world.IsMultiplayer()) {
            m_interface->ClearMessages();
            SetHandled(true);
            return;
        }
        break;
    // In multiplayer Return starts a chat message, so it moves the talk along only in single
    // player.
    case platform::VK_RETURN:
        if (m_world.IsMultiplayer()) {
            m_interface->BeginMessageInput();
        } else if (m_mode == kPhrases) {
            fastForward();
        } else if (m_mode == kClosing) {
            PlayClick();
            EndTalk();
        }
        SetHandled(true);
        return;
    case platform::VK_ESCAPE:
        advance(true);
        return;
    case platform::VK_SPACE:
        if (m_mode == kPhrases || m_mode == kClosing || m_mode == kStaging) advance(false);
        SetHandled(true);
        return;
    default:
        break;
    }
    // Keys bound to game actions work only while the player walks freely, so no log or save screen
    // opens over a talk.
    if (m_mode != kFree) return;
    const int32_t action = m_interface->GetHost().GetKeyAction(flags & 0x1FF);
    if (action == kQuestLogAction) {
        OpenQuestLog();
    } else if (action == kCameraTrackAction) {
        if (CCamera* camera = m_services.GetCamera()) camera->SetCarrierKey(m_hero);
        SetHandled(true);
    } else {
        CSaveLoadScreen::QuickKey(*m_interface, m_services, action);
    }
}
