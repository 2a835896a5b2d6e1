/*
 * Shows an island as a tilted map that can be turned, with clouds and marks on it, and turns
 * clicks into travel, a mode request or the quest log. Build reads zones, quests and briefings
 * from the world into mark lists, whose indices also number the hit regions and the greys of a
 * hidden pick image. Advance moves turn, marker and clouds each frame and, once a turn has ended,
 * has the pick image drawn anew, because hovering and clicking look zones up in it. Any change of
 * angle has to go through ApplyOrientation, which moves figures and hit regions together.
 */
#include "screens/global_map_screen.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/errors.h"
#include "core/memory_stream.h"
#include "core/string_helpers.h"
#include "core/text_manager.h"
#include "gfx/d3d_device.h"
#include "gfx/texture.h"
#include "gfx/visualizator.h"
#include "platform/d3d/d3d_types.h"
#include "platform/d3d/d3d_device.h"
#include "platform/device_context.h"
#include "platform/paths.h"
#include "platform/pixel_format.h"
#include "platform/render_lock.h"
#include "platform/window_messages.h"
#include "screens/escape_menu.h"
#include "screens/map_noise.h"
#include "screens/phrase_script.h"
#include "screens/save_load_screen.h"
#include "screens/save_slots.h"
#include "screens/screen_services.h"
#include "ui/i3d_figure.h"
#include "ui/i3d_surface.h"
#include "ui/interface3d.h"
#include "ui/mouse_cursor.h"

namespace {

constexpr float kMapScale = 100.0f;
constexpr float kFullTurn = 6.28318530717959f;
constexpr float kTilt = 2.5132742f;  // 144 degrees about the x axis
// Half the view's width at depth 1. A point with x = z * kViewFactor lands on layout x 800, one
// with x = -z * kViewFactor on 0.
constexpr float kViewFactor = 0.48157462f;
constexpr uint32_t kMapTextColour = 0xA7D7E4;
// Regions 0 and 1 turn the map and 2 is the camp button; from here on region 3 + i belongs to
// m_briefings[i].
constexpr int32_t kFirstBriefingRegion = 3;
constexpr int32_t kCampScreen = 5;
constexpr int32_t kCursorCamera = 22;

std::string MapLower(const std::string& text) { return platform::ToLowerAscii(text); }

std::string MapFirstLine(const std::string& text) { return text.substr(0, text.find_first_of("\r\n")); }

CStringArray MapSplitDots(const std::string& name) {
    CStringArray parts;
    SplitString(name, parts, '.');
    return parts;
}

// fmod keeps the sign of its argument, so a negative angle needs one more turn to land in the
// range from 0 to a full turn: -0.5 becomes about 5.78.
float Wrap(float angle) {
    angle = std::fmod(angle, kFullTurn);
    return angle < 0.0f ? angle + kFullTurn : angle;
}

} // namespace

// Decides for Search whether a route may go on through a zone. Kind 0 needs state 2 exactly, kind
// 1 is closed only in state 1, kind 2 only in state 0, and a zone of any other kind is never
// passed.
bool CGlobalMapScreen::MayPass(int32_t kind, int32_t state) {
    switch (kind) {
    case 0: return state == 2;
    case 1: return state != 1;
    case 2: return state != 0;
    default: return false;
    }
}

// Days count from 1 and the clock has 24 hours. 49.5 hours are 2970 minutes: 2970 / 1440 + 1 gives
// day 3, and the remaining 90 minutes give 1:30.
std::string CGlobalMapScreen::DateLine(const std::string& format, float hours) {
    const auto minutes = static_cast<int64_t>(hours * 60.0f);
    char tail[64];
    std::snprintf(tail, sizeof tail, "  %lld,  %lld:%02lld", static_cast<long long>(minutes / 1440 + 1),
                  static_cast<long long>((minutes % 1440) / 60), static_cast<long long>(minutes % 60));
    return format + tail;
}

// Puts mark + 1 in the upper four bits and 8 in the lower four, the middle of a band of 16, so a
// slightly altered colour still reads back right. Mark 0 is 24 and mark 14 is 248; there the range
// of a byte ends.
uint8_t CGlobalMapScreen::MarkGrey(int32_t mark) { return static_cast<uint8_t>((24 + 16 * mark) & 0xFF); }

// The inverse of MarkGrey: 24 to 16 and up to 31 all give 1 after the shift, so mark 0. The black
// background gives -1, as does a band beyond the marks in use.
int32_t CGlobalMapScreen::PickedMark(uint32_t value, int32_t markCount) {
    const int32_t mark = static_cast<int32_t>(value >> 4) - 1;
    return mark >= 0 && mark < markCount ? mark : -1;
}

CGlobalMapScreen::CGlobalMapScreen(CInterface3D* owner, IScreenServices& services, IGlobalMapWorld& world,
                                   IQuestLogWorld& questLog)
    : CScreen(owner), m_services(services), m_world(world), m_questLog(questLog) {}

CGlobalMapScreen::~CGlobalMapScreen() = default;

// Takes a point of the map's own space into view space. The result holds only for the present
// m_orientation, so everything placed with it must be placed again after a turn.
CVector CGlobalMapScreen::MapPoint(const CVector& p) const { return m_anchor + m_orientation.Rotate(p); }

// Projects a view point to the 800 by 600 layout. It undoes the formula Build uses for m_anchor:
// that point, at depth 10, comes out at about (400, 280). A depth of 0 is replaced by 1 to keep
// the division defined.
void CGlobalMapScreen::LayoutPoint(const CVector& view, float& x, float& y) const {
    const float z = view.z != 0.0f ? view.z : 1.0f;
    x = (view.x / z / kViewFactor + 1.0f) * 400.0f;
    y = view.y / z / kViewFactor * 400.0f + 300.0f;
}

// Looks a position up in m_mapText, which Build must have loaded before. The coordinates are in
// the record after the heading or, with throughPosition, after the "#position" record sought once
// the heading is found. A missing heading gives a default vector, and missing words leave their
// coordinate at its default.
CVector CGlobalMapScreen::ReadPosition(const std::string& heading, bool throughPosition) {
    CTextManager reader;
    if (!reader.OpenText(m_mapText.data(), static_cast<int32_t>(m_mapText.size()))) return {};
    if (!reader.FindRecord(MapLower(heading).c_str())) return {};
    if (throughPosition && !reader.FindRecord("#position")) return {};
    reader.NextRecord();
    CStringArray words;
    reader.ReadWords(words, false);
    CVector out;
    if (words.size() > 0) out.x = ScriptFloat(words[0]);
    if (words.size() > 1) out.y = ScriptFloat(words[1]);
    if (words.size() > 2) out.z = ScriptFloat(words[2]);
    return out;
}

void CGlobalMapScreen::Build() {
    SetRect(0, 0, 800, 600);
    // A game loaded on the map brings its state: the map was saved already,
    // so its arrival save is not made again.
    if (CMemoryStream* state = m_services.GetInterfaceState(); state && state->GetSize() > 0) {
        // Only the stream's size counts here; its content is not read.
        state->Clear();
        m_autosavePending = false;
    } else {
        m_autosavePending = m_world.GetPreviousScreen() != kCampScreen;
    }
    // The map's origin in view space: x comes out at about 0 and y at about -0.5 * kViewFactor, at
    // depth 10, which is layout point (400, 280), a little above the centre.
    m_anchor = CVector((400.0f * 0.0025f - 1.0f) * kViewFactor * 10.0f, (280.0f * 0.0025f - 0.75f) * kViewFactor * 10.0f,
                       10.0f);
    m_turnSpeed = 0;
    m_clock = 0.0f;
    const std::string zoneName = m_services.GetZoneName();
    SGlobalMapIsland island;
    m_world.FindIsland(zoneName, island);
    m_island = island.name;
    std::string text;
    m_islandName = m_world.GetText("ostel " + m_island, text) ? MapFirstLine(text) : std::string();
    // Has to come before the first ReadPosition, which searches this text.
    m_world.GetText("map.txt", m_mapText);
    m_current = ReadPosition("#zone " + zoneName, true);

    // The order matters: SetMarkColours fetches the map texture as number 0 and the grey one as
    // number 2.
    CTexture* map = AddTexture(m_island + "Map", 3);
    CTexture* sys = AddTexture(m_island + "Sys", 3);
    CTexture* grey = AddTexture(m_island + "MapG", 3);
    CTexture* saveload = AddTexture("saveload", 3);
    m_noiseTexture = AddTextureById(256, 256, 33);
    (void)map;
    m_angle = 0.0f;
    // Needed before the first MapPoint and place below. With the angle at 0 the orientation is the
    // tilt alone.
    m_orientation = CQuaternion::FromAxisAngle(CVector(1.0f, 0.0f, 0.0f), kTilt);

    // Gives nullptr for an empty name or a figure that could not be added, so every stored figure
    // may be null and is tested before use. Without a texture argument the figure's texture is
    // left alone; zone marks get theirs from SetMarkColours.
    const auto place = [&](const std::string& name, const CVector& point, float scale, CTexture* texture) {
        CI3DFigure* figure = name.empty() ? nullptr : AddFigure(name);
        if (!figure) return figure;
        figure->LocalPosition() = point;
        figure->LocalOrientation() = m_orientation;
        figure->SetScale(scale);
        if (texture) figure->SetTexture(texture);
        return figure;
    };
    // The height of 2 is only a start: Advance sets the marker's position on every call, also on
    // the one at the end of Build.
    m_marker = place(island.marker, MapPoint(m_current + CVector(0.0f, 0.0f, 2.0f)), 1.0f, sys);
    m_ring = place(island.ring, MapPoint(m_current), 0.8f, sys);
    m_model = place(island.model, m_anchor, 1.0f, grey);

    // The order of these three calls gives the numbers OnLButtonDown tests: 0 the right button, 1
    // the left one, 2 the camp.
    AddHitRegion()->SetRect(737, 537, 785, 585);
    GetHitRegions().back()->SetTip(90102, 1, 0);
    AddHitRegion()->SetRect(689, 537, 737, 585);
    GetHitRegions().back()->SetTip(90101, 1, 0);
    AddHitRegion()->SetRect(15, 525, 107, 585);
    GetHitRegions().back()->SetTip(90100, 1, 0);

    // Only zones of kind 0 with a mark figure are kept. Their index in m_zones becomes their grey
    // in the pick image, so the list must not be reordered afterwards.
    for (const std::string& name : island.zones) {
        SGlobalMapZone zone;
        if (!m_world.FindZone(name, zone) || zone.kind != 0 || zone.markFigure.empty()) continue;
        SZoneMark mark;
        mark.state = static_cast<int32_t>(m_world.GetVar("z." + zone.name));
        mark.name = zone.name;
        mark.display = m_world.GetText("zone " + zone.name, text) ? MapFirstLine(text) : std::string();
        mark.figure = place(zone.markFigure, m_anchor, 1.0f, nullptr);
        m_zones.push_back(mark);
    }
    for (size_t z = 0; z < m_zones.size(); ++z) {
        for (const auto& [name, value] : m_world.SelectVars("q." + m_zones[z].name)) {
            // A quest counts when its variable is exactly 1 and its name has three parts: "q.a.b"
            // splits into q, a and b, and b is the quest looked up in the map text and the texts.
            const CStringArray parts = MapSplitDots(name);
            if (value != 1.0f || parts.size() != 3) continue;
            SPointMark mark;
            mark.zone = static_cast<int32_t>(z);
            mark.position = ReadPosition("#quest " + parts[2], false);
            mark.name = parts[2];
            mark.display = m_world.GetText("quest " + parts[2], text) ? MapFirstLine(text) : std::string();
            mark.figure = place(island.questMark, MapPoint(mark.position), 0.3f, sys);
            m_quests.push_back(mark);
        }
    }
    // Briefings are found through the exits of the marked zones: targets of kind 2, in state 2,
    // with a mark figure. A target that two zones lead to gets one mark for each of them.
    for (size_t z = 0; z < m_zones.size(); ++z) {
        SGlobalMapZone zone;
        if (!m_world.FindZone(m_zones[z].name, zone)) continue;
        for (const SGlobalMapZone::Exit& exit : zone.exits) {
            SGlobalMapZone target;
            if (!m_world.FindZone(exit.target, target) || target.kind != 2 || target.markFigure.empty()) continue;
            if (m_world.GetVar("z." + target.name) != 2.0f) continue;
            // The size before push_back is the index the new mark is about to get. Only a zone in
            // state 2 is linked, and with several briefings the last one stays linked.
            if (m_zones[z].state == 2) m_zones[z].linked = static_cast<int32_t>(m_briefings.size());
            SPointMark mark;
            mark.zone = static_cast<int32_t>(z);
            mark.position = ReadPosition("#zone " + target.name, true);
            mark.name = target.name;
            mark.display = m_world.GetText("zone " + target.name, text) ? MapFirstLine(text) : std::string();
            mark.figure = place(target.markFigure, MapPoint(mark.position), 0.3f, sys);
            m_briefings.push_back(mark);
            // Added in step with m_briefings, which keeps region 3 + i and briefing i together.
            // PlaceMarks sets the rectangle once the mark's place on the screen is known.
            AddHitRegion();
        }
    }

    // Heights over the map: the first layer lies under the island, the other two over it.
    // DrawOrder ranks the layers by these same indices.
    const float heights[3] = {-0.5f, 0.7f, 2.0f};
    for (int i = 0; i < 3; ++i) {
        CI3DFigure* layer = AddFigure(std::string());
        if (!layer) continue;
        if (i == 0)
            layer->CreateRect(25.0f, kMapScale, 700, 0, 100, 600, 0, 256, 256, 0);
        else
            layer->CreateRect(25.0f, kMapScale, 700, 0, 100, 600, 0, 0, 256, 256);
        layer->SetTexture(m_noiseTexture);
        layer->LocalPosition() = MapPoint(CVector(0.0f, 0.0f, heights[i]));
        layer->SetTextureOffsets(0.0f, i == 0 ? 0.3f : i == 1 ? 0.6f : 0.0f);
        m_layers[i] = layer;
    }

    // Half the layout's size in each direction, which is why PickZone halves the mouse
    // coordinates.
    m_pick = std::make_unique<CI3DSurface>(m_interface, 0, 0, 400, 300, 0, false);
    m_pick->SetTargetRect(0, 0, 800, 600);

    // Background and frame get no shape yet: their height depends on the number of quests, so
    // ShowInfo creates it for each hover.
    if ((m_infoBack = AddFigure(std::string()))) {
        m_infoBack->SetTexture(nullptr);
        m_infoBack->SetColor(0xA0000000);
        m_infoBack->SetVisible(false);
    }
    if ((m_infoFrame = AddFigure(std::string()))) {
        m_infoFrame->SetTexture(saveload);
        m_infoFrame->SetVisible(false);
    }
    // Hidden, but kept where drawing reaches it until a hover shows it.
    AddSurface(new CI3DSurface(m_interface, 400, 20, 780, 300, CI3DSurface::kColorKeyed, true));
    // This is surface 0, the one ShowInfo and HideInfo address by number; it must be added before
    // the date's.
    GetSurfaces().back()->SetVisible(false, false);

    if (CI3DFigure* back = AddFigure(std::string())) {
        back->CreateRect(3.0f, kMapScale, 20, 20, 170, 70, 0, 0, 0, 0);
        back->SetTexture(nullptr);
        back->SetColor(0xA0000000);
        m_panel.push_back(back);
    }
    if (CI3DFigure* frame = AddFigure(std::string())) {
        frame->CreateBorder(3.0f, kMapScale, 15, 15, 175, 75, 5.0f, 2, 254, 180, 249);
        frame->SetTexture(saveload);
        m_panel.push_back(frame);
    }
    m_date = DateLine(m_world.GetString("save_day"), m_world.GetVar("gtime"));
    // Surface 1, which RenderPickImage shows again by that number after hiding all surfaces.
    CI3DSurface* date = AddSurface(new CI3DSurface(m_interface, 20, 20, 170, 70, CI3DSurface::kColorKeyed, true));
    {
        CI3DSurfaceDC dc{*date};
        date->Clear();
        const uint32_t format = platform::DT_CENTER | platform::DT_VCENTER | platform::DT_SINGLELINE;
        date->DrawText(m_islandName, {0, 5, 150, 25}, 2, kMapTextColour, format, true);
        date->DrawText(m_date, {0, 25, 150, 45}, 2, kMapTextColour, format, true);
    }

    if ((m_camp = AddFigure(std::string()))) {
        m_camp->CreateRect(3.0f, kMapScale, 15, 525, 107, 585, 2, 151, 94, 211);
        m_camp->SetTexture(saveload);
    }
    // With the value 1 only the picture is hidden. The hit region stays, so OnLButtonDown tests
    // m_noCamp as well.
    m_noCamp = static_cast<int32_t>(m_world.GetVar("i.nocamp"));
    if (m_noCamp == 1 && m_camp) m_camp->SetVisible(false);
    if (CI3DFigure* left = AddFigure(std::string())) {
        left->CreateRect(3.0f, kMapScale, 689, 537, 737, 585, 81, 55, 129, 103);
        left->SetTexture(saveload);
    }
    if (CI3DFigure* right = AddFigure(std::string())) {
        right->CreateRect(3.0f, kMapScale, 737, 537, 785, 585, 134, 55, 182, 103);
        right->SetTexture(saveload);
    }

    // The tint of a hovered mark, in steps of 1/256: 0.37109375 is 95/256. Zones in state 1 take
    // it as it is, those in state 2 at half strength.
    if (m_island == "zozid") {
        m_highlight[0] = 0.37109375f, m_highlight[1] = 0.5078125f, m_highlight[2] = 0.625f;
    } else if (m_island == "vovarudir") {
        m_highlight[0] = 0.390625f, m_highlight[1] = 0.1953125f, m_highlight[2] = 0.0859375f;
    }
    // On this island a zone and its linked briefing act as one: they light up together, and a
    // click on the zone travels to the briefing.
    m_rozuv = m_island == "rozuv";
    // Makes the Advance call below draw the first pick image, without which no zone could be found
    // under the mouse.
    m_repick = true;
    SetMarkColours(-1, false);
    m_drag = false;
    m_services.SetNightMode(false, 0.0f);
    m_services.StopMusic();

    // Must exist before the colour settings are applied, because settings 16 and 17 go to the
    // noise and are dropped while there is none.
    m_noise = std::make_unique<CGlobalMapNoise>([this] { return m_services.NextRandom(); });
    m_noise->Init();
    // Four groups of red, green, blue and alpha, for the background and the three cloud layers,
    // then two values for the noise's alpha table. The second group, 155, 0, 225, 100, becomes the
    // colour 0x649B00E1.
    static constexpr int32_t kColourSettings[18] = {0,   0,  10,  255, 155, 0,   225, 100, 155,
                                                    0,   125, 110, 105, 10,  195, 185, 119, 248};
    std::copy(std::begin(kColourSettings), std::end(kColourSettings), std::begin(m_colours));
    for (int32_t i = 0; i < 18; ++i) ApplyColourSetting(i);
    ApplyOrientation();
    // A step of no time: it moves nothing on, but draws the pick image and fills the cloud texture
    // before the first frame and before the save below.
    Advance(0.0f);
    m_wind = m_interface->PlaySound("buttons\\globalmap\\wind.wav", true);
    if (m_autosavePending && m_services.GetSettingFloat("Autosave", 1.0f) != 0.0f)
        CSaveLoadScreen::QuickSave(*m_interface, m_services, save_slots::kExitSave, true);
    m_autosavePending = false;
    m_interface->ShowTutorial(false);
}

// Later calls find the null pointers and skip the noise and the picking. The wind was started as a
// loop, so it has to be stopped by its handle.
void CGlobalMapScreen::Close() {
    m_noise.reset();
    m_pick.reset();
    m_interface->StopSound(m_wind);
    m_wind = -1;
}

void CGlobalMapScreen::SaveState() {
    // The value is not used; writing it makes the stream non-empty, by which Build recognises a
    // loaded game.
    if (CMemoryStream* state = m_services.GetInterfaceState()) state->WriteInt32(0);
}

// Applies the whole group a setting belongs to: indices 4 to 7 all set the first layer's colour
// from its four values. Indices outside 0 to 17 are ignored.
void CGlobalMapScreen::ApplyColourSetting(int32_t index) {
    if (index < 0 || index >= 18) return;
    if (index >= 16) {
        if (m_noise) m_noise->SetAlphaTable(m_colours[16], m_colours[17], 2.0f);
        return;
    }
    const int32_t group = index / 4;
    const int32_t* c = m_colours + group * 4;
    // Keeps the low eight bits, so a value beyond a byte cannot spill into the neighbouring
    // channel.
    const auto channel = [](int32_t v) { return static_cast<uint32_t>(v) & 0xFFu; };
    const uint32_t argb = channel(c[3]) << 24 | channel(c[0]) << 16 | channel(c[1]) << 8 | channel(c[2]);
    if (group == 0) {
        // Remembered as well as set, because RenderPickImage switches the renderer to black for
        // one frame and needs this value to go back.
        m_background = argb;
        if (CD3DVisualizator* renderer = m_interface->GetRenderer()) renderer->SetBackgroundColor(argb);
        return;
    }
    m_layerColours[group - 1] = argb;
    if (CI3DFigure* layer = m_layers[group - 1]) {
        layer->SetTint(static_cast<float>(channel(c[0])) / 255.0f, static_cast<float>(channel(c[1])) / 255.0f,
                       static_cast<float>(channel(c[2])) / 255.0f);
        layer->SetColor(argb);
    }
}

// The interface's render states, as every screen draws with, and over them
// the map's own: the clouds and panels blend by their alpha down to the
// faintest texel. The interface's alpha test at 128 would drop most of the
// clouds (the two lower layers are fainter than that everywhere), so the
// screen's figures are drawn here rather than by the screen base, which
// sets that test.
bool CGlobalMapScreen::Draw(CD3DVisualizator* renderer) {
    CD3DDevice* device = renderer ? renderer->GetDevice() : nullptr;
    platform::d3d::Device* d3d = device ? device->GetD3DDevice() : nullptr;
    ApplyInterfaceRenderStates(device);
    // Start values in case the device does not supply its own. The states read here are put back
    // after the drawing.
    uint32_t alphaTest = 1, alphaRef = 128;
    if (d3d) {
        platform::RenderLockGuard lock;
        d3d->GetRenderState(platform::d3d::RS_ALPHATESTENABLE, &alphaTest);
        d3d->GetRenderState(platform::d3d::RS_ALPHAREF, &alphaRef);
        d3d->SetRenderState(platform::d3d::RS_ALPHABLENDENABLE, 1);
        d3d->SetRenderState(platform::d3d::RS_ALPHATESTENABLE, 0);
        d3d->SetRenderState(platform::d3d::RS_SRCBLEND, platform::d3d::BLEND_SRCALPHA);
        d3d->SetRenderState(platform::d3d::RS_DESTBLEND, platform::d3d::BLEND_INVSRCALPHA);
        d3d->SetRenderState(platform::d3d::RS_ALPHAREF, 1);
    }
    for (CI3DFigure* figure : DrawOrder()) figure->Draw(renderer);
    for (const auto& model : GetModels()) model->Draw(renderer);
    for (const auto& child : GetChildren())
        if (child->IsVisible()) child->Draw(renderer);
    if (d3d) {
        // What is still batched must go out while the map's states hold; flushed after the restore
        // it would be drawn with the alpha test on.
        device->FlushBatch();
        device->FlushBatch2();
        platform::RenderLockGuard lock;
        d3d->SetRenderState(platform::d3d::RS_ALPHATESTENABLE, alphaTest);
        d3d->SetRenderState(platform::d3d::RS_ALPHAREF, alphaRef);
    }
    return true;
}

// The figures are drawn without a depth test, the farther first. The marks
// stand on the island, so they come after it wherever the map is turned,
// also those on its far side, whose centres lie deeper than the island's;
// the clouds keep their heights: one layer under the island, two over it.
std::vector<CI3DFigure*> CGlobalMapScreen::DrawOrder() const {
    std::vector<CI3DFigure*> map, panels;
    // Tells the map's figures by comparing pointers with the known members and mark lists. Any
    // other figure counts as a panel, so a new map figure has to be added here or it will be drawn
    // over the map.
    const auto isMapFigure = [&](const CI3DFigure* f) {
        if (f == m_model || f == m_marker || f == m_ring) return true;
        if (std::find(std::begin(m_layers), std::end(m_layers), f) != std::end(m_layers)) return true;
        const auto has = [f](const auto& marks) {
            return std::any_of(marks.begin(), marks.end(), [f](const auto& m) { return m.figure == f; });
        };
        return has(m_zones) || has(m_quests) || has(m_briefings);
    };
    for (CI3DFigure* f : GetFigures()) (isMapFigure(f) ? map : panels).push_back(f);
    // From back to front: 0 the lowest cloud layer, 1 the island, 2 the marks, marker and ring, 3
    // the upper clouds. Depth decides only within one rank.
    const auto rank = [&](const CI3DFigure* f) {
        if (f == m_layers[0]) return 0;
        if (f == m_model) return 1;
        if (f == m_layers[1] || f == m_layers[2]) return 3;
        return 2;
    };
    const auto farther = [](const CI3DFigure* a, const CI3DFigure* b) { return a->LocalPosition().z > b->LocalPosition().z; };
    // The sort is stable, so figures of equal rank and depth keep the order in which GetFigures
    // lists them.
    std::stable_sort(map.begin(), map.end(), [&](const CI3DFigure* a, const CI3DFigure* b) {
        return rank(a) != rank(b) ? rank(a) < rank(b) : farther(a, b);
    });
    std::stable_sort(panels.begin(), panels.end(), farther);
    // The panels follow the whole map, whatever their depth, and so cover it.
    map.insert(map.end(), panels.begin(), panels.end());
    return map;
}

bool CGlobalMapScreen::IsCampShown() const { return m_camp && m_camp->IsVisible(); }

void CGlobalMapScreen::ApplyOrientation() {
    const CQuaternion turn = CQuaternion::FromAxisAngle(CVector(0.0f, 0.0f, 1.0f), m_angle);
    m_orientation = CQuaternion::Product(turn, CQuaternion::FromAxisAngle(CVector(1.0f, 0.0f, 0.0f), kTilt));
    // A quaternion and its negative are the same rotation; this keeps the form with w not below 0.
    // At an angle of 4, w is cos(2) * cos(72 degrees), about -0.13, and all four parts change
    // sign.
    if (m_orientation.w < 0.0f) m_orientation = CQuaternion(-m_orientation.w, -m_orientation.x, -m_orientation.y, -m_orientation.z);
    PlaceMarks();
}

// Brings figures and briefing regions in line with m_orientation. Zone marks are only turned,
// since they sit at the anchor like the island itself. The marker is left out: Advance places it,
// and it keeps the orientation from Build.
void CGlobalMapScreen::PlaceMarks() {
    const auto orient = [&](CI3DFigure* figure) {
        if (figure) figure->LocalOrientation() = m_orientation;
    };
    orient(m_ring);
    orient(m_model);
    for (CI3DFigure* layer : m_layers) orient(layer);
    for (SZoneMark& mark : m_zones) orient(mark.figure);
    if (m_ring) m_ring->LocalPosition() = MapPoint(m_current);
    for (SPointMark& mark : m_quests)
        if (mark.figure) {
            mark.figure->LocalPosition() = MapPoint(mark.position);
            orient(mark.figure);
        }
    for (size_t i = 0; i < m_briefings.size(); ++i) {
        SPointMark& mark = m_briefings[i];
        const CVector point = MapPoint(mark.position);
        if (mark.figure) {
            mark.figure->LocalPosition() = point;
            orient(mark.figure);
        }
        float x = 0.0f, y = 0.0f;
        LayoutPoint(point, x, y);
        // The region follows its mark: 20 to either side, 25 up and 10 down. A mark projected to
        // (400, 280) reacts from (380, 255) to (420, 290). The test keeps to regions that exist.
        const auto region = static_cast<size_t>(kFirstBriefingRegion) + i;
        if (region < GetHitRegions().size())
            GetHitRegions()[region]->SetRect(static_cast<int32_t>(x) - 20, static_cast<int32_t>(y) - 25,
                                             static_cast<int32_t>(x) + 20, static_cast<int32_t>(y) + 10);
    }
}

void CGlobalMapScreen::Update() { Advance(m_services.FrameSeconds(m_interface->GetFrameSeconds())); }

void CGlobalMapScreen::Advance(float seconds) {
    CScreen::Update();
    // Polls the drag each frame, with or without a mouse message. During a drag OnMouseMove uses
    // the cursor's collected motion and ignores the position passed here.
    if (m_drag && m_turnSpeed == 0) OnMouseMove(0, m_interface->GetCursorX(), m_interface->GetCursorY());
    if (m_turnSpeed != 0 || m_drag) {
        // A held button turns the map once round in 8 seconds. While dragging, m_turnSpeed is 0
        // and the step adds nothing to the angle.
        float step = seconds * kFullTurn / 8.0f;
        if (m_turnSpeed != 0) {
            // A released button only completes the click's least turn.
            if (m_turnReleased) step = std::min(step, std::max(kClickTurn - m_turned, 0.0f));
            m_turned += step;
        }
        m_angle = Wrap(m_angle + step * static_cast<float>(m_turnSpeed));
        ApplyOrientation();
        // The end of a short click's turn: the button is already up, so the stop and the new pick
        // image are due here rather than in OnLButtonUp.
        if (m_turnSpeed != 0 && m_turnReleased && m_turned >= kClickTurn) {
            m_turnSpeed = 0;
            m_turnReleased = false;
            m_repick = true;
        }
    }
    m_clock += seconds;
    // The marker bobs between heights 0.3 and 0.7, once in about 1.26 seconds (a full turn divided
    // by 5).
    if (m_marker) m_marker->LocalPosition() = MapPoint(m_current + CVector(0.0f, 0.0f, 0.5f - 0.2f * std::cos(5.0f * m_clock)));
    const float rates[3] = {0.01f, 1.0f / 60.0f, 1.0f / 30.0f};
    const float offsetsV[3] = {0.3f, 0.6f, 0.0f};
    for (int i = 0; i < 3; ++i)
        if (m_layers[i]) {
            // Only the fraction is kept, so the offset stays below 1 however long the map is open.
            // The layers come round after 100, 60 and 30 seconds.
            const float u = m_clock * rates[i];
            m_layers[i]->SetTextureOffsets(u - std::floor(u), offsetsV[i]);
        }
    // Done once after the map has come to rest, not during a turn, because it takes a whole extra
    // frame to draw.
    if (m_repick) {
        RenderPickImage();
        m_repick = false;
    }
    if (m_noise && m_noiseTexture) {
        platform::SurfaceView view;
        if (!m_noiseTexture->Lock(&view)) ReportFatalError("Can't lock surface.\n");
        // The noise is made in a tightly packed buffer and copied row by row, since the rows of a
        // locked texture may be further apart than 256 pixels.
        std::vector<uint16_t> pixels(256 * 256);
        m_noise->Animate(pixels.data(), seconds);
        for (int32_t y = 0; y < 256 && view.bits; ++y)
            std::memcpy(view.Row(y), pixels.data() + static_cast<size_t>(y) * 256, 256 * sizeof(uint16_t));
        m_noiseTexture->Unlock();
    }
    GetMouseCursor().SetShape(m_drag ? kCursorCamera : 0);
}

// Draws one frame with nothing but the zone marks, each in its own flat grey, and captures it for
// PickZone. Visibility, background and tints are changed for that frame and must be put back
// before the next one is drawn.
void CGlobalMapScreen::RenderPickImage() {
    if (!m_pick) return;
    std::vector<std::pair<CI3DFigure*, bool>> shown;
    for (CI3DFigure* figure : GetFigures()) {
        shown.emplace_back(figure, figure->IsVisible());
        figure->SetVisible(false);
    }
    for (const auto& surface : GetSurfaces()) surface->SetVisible(false, false);
    // The marks' own colours, which the flat grey of the pick stands in for
    // only while the pick is drawn: a mark drawn textured again shows its
    // picture in them (an unknown zone's grey island keeps its colours).
    std::vector<std::array<float, 3>> tints(m_zones.size(), std::array<float, 3>{1.0f, 1.0f, 1.0f});
    for (size_t i = 0; i < m_zones.size(); ++i)
        if (CI3DFigure* figure = m_zones[i].figure) {
            const float* tint = figure->GetTint();
            tints[i] = {tint[0], tint[1], tint[2]};
            const float grey = static_cast<float>(MarkGrey(static_cast<int32_t>(i))) / 255.0f;
            // Without a texture the tint alone gives the colour, so the grey reaches the image as
            // one even value.
            figure->SetTexture(nullptr);
            figure->SetTint(grey, grey, grey);
            figure->SetVisible(true);
        }
    // The pick image's background is black: no mark.
    CD3DVisualizator* renderer = m_interface->GetRenderer();
    if (renderer) renderer->SetBackgroundColor(0);
    m_interface->GetHost().PresentFrame(false, false);
    if (renderer) renderer->SetBackgroundColor(m_background);
    for (const auto& [figure, visible] : shown) figure->SetVisible(visible);
    // The info box is closed even if it was open before: its surface was hidden above, and
    // background and frame must not stand there empty.
    if (m_infoBack) m_infoBack->SetVisible(false);
    if (m_infoFrame) m_infoFrame->SetVisible(false);
    if (m_noCamp == 1 && m_camp) m_camp->SetVisible(false);
    if (GetSurfaces().size() > 1) GetSurfaces()[1]->SetVisible(true, false);
    m_pick->CaptureScreen();
    // Marks of the three known states are drawn textured again; a mark of
    // any other state stays the flat grey of the pick.
    for (size_t i = 0; i < m_zones.size(); ++i)
        if (CI3DFigure* figure = m_zones[i].figure; figure && m_zones[i].state >= 0 && m_zones[i].state <= 2)
            figure->SetTint(tints[i][0], tints[i][1], tints[i][2]);
    // Gives the marks their textures back, with no mark highlighted.
    SetMarkColours(-1, false);
}

int32_t CGlobalMapScreen::PickZone(int32_t x, int32_t y) {
    if (!m_pick) return -1;
    // Red, green and blue are equal in the pick image, so reading one channel is enough.
    const uint32_t value = (m_pick->GetPixel(x / 2, y / 2) >> 16) & 0xFF;
    return PickedMark(value, static_cast<int32_t>(m_zones.size()));
}

// Colours all marks for a hover over one of them; -1 clears the highlight. The briefing flag tells
// which list the index belongs to, and on the island with m_rozuv set the partner mark is lit as
// well.
void CGlobalMapScreen::SetMarkColours(int32_t mark, bool briefing) {
    int32_t zone = -1, brief = -1;
    if (mark >= 0 && !briefing && mark < static_cast<int32_t>(m_zones.size())) {
        zone = mark;
        if (m_rozuv) brief = m_zones[static_cast<size_t>(mark)].linked;
    } else if (mark >= 0 && briefing && mark < static_cast<int32_t>(m_briefings.size())) {
        brief = mark;
        if (m_rozuv) zone = m_briefings[static_cast<size_t>(mark)].zone;
    }
    const auto texture = [&](size_t i) { return i < GetTextures().size() ? GetTextures()[i] : nullptr; };
    for (size_t i = 0; i < m_zones.size(); ++i) {
        CI3DFigure* figure = m_zones[i].figure;
        if (!figure) continue;
        const bool hovered = static_cast<int32_t>(i) == zone;
        switch (m_zones[i].state) {
        case 0:
            // State 0 does not react to hovering: it gets the grey texture and its tint is left as
            // it was.
            figure->SetTexture(texture(2));
            break;
        case 1:
            figure->SetTexture(texture(0));
            if (hovered)
                figure->SetTint(m_highlight[0], m_highlight[1], m_highlight[2]);
            else
                figure->SetTint(1.0f, 1.0f, 1.0f);
            break;
        case 2:
            // The same texture as state 1 at half brightness, with and without the highlight.
            figure->SetTexture(texture(0));
            if (hovered)
                figure->SetTint(m_highlight[0] * 0.5f, m_highlight[1] * 0.5f, m_highlight[2] * 0.5f);
            else
                figure->SetTint(0.5f, 0.5f, 0.5f);
            break;
        default:
            break;
        }
    }
    for (size_t i = 0; i < m_briefings.size(); ++i)
        if (CI3DFigure* figure = m_briefings[i].figure) {
            if (static_cast<int32_t>(i) == brief)
                figure->SetTint(m_highlight[0], m_highlight[1], m_highlight[2]);
            else
                figure->SetTint(1.0f, 1.0f, 1.0f);
        }
}

// Resets the search and runs it from the present zone. Afterwards m_found tells whether a route
// exists, and m_transit holds the least hours for each arrival of the destination.
void CGlobalMapScreen::FindRoute(const std::string& destination) {
    m_transit.clear();
    m_found = false;
    m_firstHit = false;
    m_hours = 0.0f;
    m_path.clear();
    m_destination = destination;
    SGlobalMapZone start;
    if (m_world.FindZone(m_services.GetZoneName(), start)) Search(start);
}

// Follows every exit depth first, with m_path and m_hours describing the way to the zone "from".
// Both are restored after each branch, so the next exit starts from the same state.
void CGlobalMapScreen::Search(const SGlobalMapZone& from) {
    for (size_t e = 0; e < from.exits.size(); ++e) {
        const SGlobalMapZone::Exit& exit = from.exits[e];
        SGlobalMapZone next;
        if (!m_world.FindZone(exit.target, next)) continue;
        bool clearFirstHit = false;
        if (next.name == m_destination) {
            m_found = true;
            // The last exit's own hours are not counted: over start, A and destination, only the
            // exit from start to A adds its passHours. A direct exit from the start is marked -1,
            // which stays below any sum of hours from 0 up.
            const float hours = m_path.empty() ? -1.0f : m_hours;
            const auto it = m_transit.find(exit.arrival);
            if (it == m_transit.end())
                m_transit[exit.arrival] = hours;
            else if (m_hours < it->second)
                it->second = hours;
            // The first hit on a branch still searches on through the destination, to find ways
            // that return to it by another arrival. Further hits below it are recorded but not
            // followed.
            if (m_firstHit) continue;
            m_firstHit = true;
            clearFirstHit = true;
        }
        // A zone already on the way, or the start, is not entered again; without this, exits
        // leading back and forth would recurse without end.
        const bool onPath = std::any_of(m_path.begin(), m_path.end(), [&](const SStep& s) { return s.zone == next.name; }) ||
                            next.name == m_services.GetZoneName();
        const auto state = static_cast<int32_t>(m_world.GetVar("z." + next.name));
        if (!onPath && MayPass(next.kind, state)) {
            m_path.push_back({from.name, static_cast<int32_t>(e)});
            const float saved = m_hours;
            m_hours += exit.passHours;
            Search(next);
            // Restored from the copy instead of subtracting, so no rounding error builds up over
            // many branches.
            m_hours = saved;
            m_path.pop_back();
        }
        if (clearFirstHit) m_firstHit = false;
    }
}

// Travels by the route to arrival 0 and lets its hours pass first; without an entry for that
// arrival no time passes. An index out of range does nothing, and without a route only the sound
// is played.
void CGlobalMapScreen::TravelToBriefing(int32_t mark) {
    if (mark < 0 || mark >= static_cast<int32_t>(m_briefings.size())) return;
    m_interface->PlaySound("buttons\\globalmap\\ok.wav", false);
    const std::string zone = m_briefings[static_cast<size_t>(mark)].name;
    FindRoute(zone);
    if (!m_found) return;
    const auto it = m_transit.find(0);
    m_world.AdvanceGameTime(it == m_transit.end() ? 0.0f : it->second);
    m_world.Travel(zone, 0);
}

void CGlobalMapScreen::OnLButtonDown(uint32_t keys, int32_t x, int32_t y) {
    CScreen::OnLButtonDown(keys, x, y);
    if (IsHandled() || m_drag) return;
    const int32_t region = HitTest(x, y);
    if (region == 0 || region == 1) {
        // The two buttons turn in opposite directions. The turned amount starts at 0 with each
        // press, as the least turn is measured per click.
        m_turnSpeed = region == 0 ? -1 : 1;
        m_turned = 0.0f;
        m_turnReleased = false;
        m_interface->PlaySound("buttons\\globalmap\\move.wav", false);
        return;
    }
    if (region == 2) {
        if (m_noCamp == 1) return;
        m_interface->PlaySound("buttons\\globalmap\\transit.wav", false);
        m_world.SetConstructorState(0.0f);
        m_world.RequestMode(kCampScreen);
        return;
    }
    if (region >= kFirstBriefingRegion) {
        TravelToBriefing(region - kFirstBriefingRegion);
        return;
    }
    const int32_t zone = PickZone(x, y);
    // PickZone gives -1 beside all marks. Zones in state 0 can be picked but do not react.
    if (zone < 0 || m_zones[static_cast<size_t>(zone)].state == 0) return;
    const SZoneMark& mark = m_zones[static_cast<size_t>(zone)];
    if (m_rozuv && mark.linked >= 0) {
        TravelToBriefing(mark.linked);
        return;
    }
    m_interface->PlaySound("buttons\\globalmap\\ok.wav", false);
    // Comes before the log is made, which receives the hours found. If there is no route the list
    // is empty and the log opens all the same.
    FindRoute(mark.name);
    auto* log = new CQuestLogScreen(m_interface, m_services, m_questLog);
    log->Init(mark.name, CQuestLogScreen::TransitList(m_transit.begin(), m_transit.end()), true, false);
    Cover(log);
}

void CGlobalMapScreen::OnLButtonUp(uint32_t keys, int32_t x, int32_t y) {
    CScreen::OnLButtonUp(keys, x, y);
    if (m_turnSpeed == 0) return;
    // A press shorter than the least turn turns on to it; a longer one stops.
    m_turnReleased = true;
    // Leaves m_turnSpeed set, so that Advance carries the turn on to kClickTurn and stops it
    // there.
    if (m_turned < kClickTurn) return;
    m_repick = true;
    m_turnSpeed = 0;
}

// Starts dragging: the cursor is locked and only its motion is read. The place of the press is
// kept for OnCancel to put the cursor back, and a turn in progress is dropped.
void CGlobalMapScreen::OnRButtonDown(uint32_t keys, int32_t x, int32_t y) {
    CScreen::OnRButtonDown(keys, x, y);
    m_drag = true;
    m_turnSpeed = 0;
    m_turnReleased = false;
    m_dragX = x;
    m_dragY = y;
    CMouseCursor& cursor = GetMouseCursor();
    cursor.SetMotion(0, 0);
    cursor.SetPositionLocked(true);
}

void CGlobalMapScreen::OnRButtonUp(uint32_t keys, int32_t x, int32_t y) {
    CScreen::OnRButtonUp(keys, x, y);
    OnCancel();
}

// Ends a drag, whether the button was released or the drag was cancelled. The angle has changed by
// then, so the pick image is due again. Without a drag only the base's part runs.
void CGlobalMapScreen::OnCancel() {
    CScreen::OnCancel();
    if (!m_drag) return;
    m_drag = false;
    m_repick = true;
    CMouseCursor& cursor = GetMouseCursor();
    cursor.SetMotion(0, 0);
    cursor.SetPositionLocked(false);
    cursor.SetPosition(m_dragX, m_dragY);
}

// Puts another screen over the map; the info box is closed first so that it does not stay open
// beneath.
void CGlobalMapScreen::Cover(CScreen* screen) {
    HideInfo();
    m_interface->ActivateScreen(screen, true, true);
}

void CGlobalMapScreen::HideInfo() {
    if (m_infoBack) m_infoBack->SetVisible(false);
    if (m_infoFrame) m_infoFrame->SetVisible(false);
    GetSurfaces()[0]->SetVisible(false, false);
    // Forgetting the name makes the next hover sound again, even over the same mark.
    m_hovered.clear();
}

// Shows the box for a zone or a briefing; the other index is -1. A zone also lists its quests, a
// briefing has only its name.
void CGlobalMapScreen::ShowInfo(int32_t zone, int32_t briefing) {
    const std::string& name = zone >= 0 ? m_zones[static_cast<size_t>(zone)].name
                                        : m_briefings[static_cast<size_t>(briefing)].name;
    const std::string& display = zone >= 0 ? m_zones[static_cast<size_t>(zone)].display
                                           : m_briefings[static_cast<size_t>(briefing)].display;
    // This runs on each mouse move, so the sound is tied to a change of name.
    if (name != m_hovered) m_interface->PlaySound("buttons\\globalmap\\zone.wav", false);
    m_hovered = name;
    CI3DSurface* info = GetSurfaces()[0].get();
    // Shown before it is drawn into: a screen that covered the map put the
    // hidden surface away into memory, where a drawing would not reach it
    // and showing it afterwards would bring back the empty picture.
    info->SetVisible(true, false);
    int32_t lines = 0;
    {
        CI3DSurfaceDC dc{*info};
        info->Clear();
        info->DrawText(display, {10, 10, 300, 50}, 2, kMapTextColour, platform::DT_VCENTER, true);
        if (zone >= 0)
            for (const SPointMark& quest : m_quests) {
                if (quest.zone != zone) continue;
                // The first quest takes the line from 40 to 60, the second from 60 to 80, below
                // the name.
                const int32_t y = 60 + 20 * lines++;
                info->DrawText(quest.display, {20, y - 20, 350, y}, 2, kMapTextColour, platform::DT_VCENTER, true);
            }
    }
    const auto n = static_cast<float>(lines);
    if (m_infoBack) {
        // The box grows by 20 for each quest: with two it ends at 115, and the frame, 5 further
        // out, at 120.
        m_infoBack->CreateRect(3.0f, kMapScale, 400, 20, 780, 75 + 20 * n, 0, 0, 0, 0);
        m_infoBack->SetTexture(nullptr);
        m_infoBack->SetColor(0xA0000000);
        m_infoBack->SetVisible(true);
    }
    if (m_infoFrame) {
        m_infoFrame->CreateBorder(3.0f, kMapScale, 395, 15, 785, 80 + 20 * n, 5.0f, 2, 254, 180, 249);
        m_infoFrame->SetVisible(true);
    }
}

void CGlobalMapScreen::OnMouseMove(uint32_t keys, int32_t x, int32_t y) {
    if (m_drag) {
        CMouseCursor& cursor = GetMouseCursor();
        int32_t dx = 0, dy = 0;
        cursor.GetMotion(dx, dy);
        // Only sideways motion turns the map. 300 layout units are one radian, so 30 units turn it
        // by 0.1.
        dy = 0;
        m_interface->UnscalePoint(dx, dy);
        m_angle = Wrap(m_angle + static_cast<float>(dx) / 300.0f);
        ApplyOrientation();
        // The motion is used up; left standing, it would be added again by the next call, which
        // Advance makes every frame.
        cursor.SetMotion(0, 0);
        return;
    }
    CScreen::OnMouseMove(keys, x, y);
    const int32_t region = HitTest(x, y);
    if (region >= kFirstBriefingRegion + static_cast<int32_t>(m_briefings.size())) return;
    // During a turn the pick image still shows the old angle, so hovering waits until the map is
    // at rest.
    if (m_turnSpeed != 0) return;
    int32_t zone = -1, briefing = -1;
    if (region >= kFirstBriefingRegion) {
        // A briefing's region goes before the pick image, which is asked only outside all regions.
        // Over the buttons both stay -1 and the box closes.
        briefing = region - kFirstBriefingRegion;
    } else if (region < 0) {
        zone = PickZone(x, y);
        if (zone >= 0 && m_rozuv && m_zones[static_cast<size_t>(zone)].linked >= 0) {
            briefing = m_zones[static_cast<size_t>(zone)].linked;
            zone = -1;
        }
    }
    SetMarkColours(briefing >= 0 ? briefing : zone, briefing >= 0);
    if ((zone < 0 && briefing < 0) || (zone >= 0 && m_zones[static_cast<size_t>(zone)].state == 0)) {
        HideInfo();
        return;
    }
    ShowInfo(zone, briefing);
}

void CGlobalMapScreen::OnKeyDown(uint32_t key, uint32_t repeat, uint32_t flags) {
    CScreen::OnKeyDown(key, repeat, flags);
    // Escape opens the menu even if the base has already handled the key; the quick keys below
    // give way in that case.
    if (key == platform::VK_ESCAPE) {
        Cover(new CEscapeMenuScreen(m_interface, m_services));
        SetHandled(true);
        return;
    }
    if (IsHandled()) return;
    // In Windows key flags the low nine bits are the scan code and the extended-key bit, which
    // together tell the physical key.
    CSaveLoadScreen::QuickKey(*m_interface, m_services, m_interface->GetHost().GetKeyAction(flags & 0x1FF));
}

void CGlobalMapScreen::OnCommand(int32_t code) {
    (void)code;
    m_turnSpeed = 0;
    m_turnReleased = false;
    // Cleared before the call below, so that OnMouseMove does not turn the map but works out anew
    // what lies under the cursor.
    m_drag = false;
    m_repick = true;
    OnMouseMove(0, m_interface->GetCursorX(), m_interface->GetCursorY());
}
