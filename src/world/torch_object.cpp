/*
 * Ties a fire part to a map object and moves the fire's parameters over the network and through
 * saves. The object holds one counted reference to the part and makes a default fire when it has
 * to write without one. Received values wait in m_received until ApplyAspects hands them to the
 * part. Both the aspect and the saved form extend the map object's own, so the base call comes
 * first in each.
 */
#include "world/torch_object.h"

#include <bit>
#include <cmath>

#include "core/stream.h"
#include "world/torch_object_specific.h"

namespace {

// Bytes of aspect 4 before the sound name: particle type, particle scale,
// light radius, light colour, particle offset, light offset.
constexpr int32_t kFireBytes = 4 + 4 + 4 + 16 + 12 + 12;

// A torch burns no particles (0) or particles of a type the client can make.
bool IsTorchParticle(int32_t type) { return type == 0 || (type >= 0x2000 && type <= 0x2052); }

// Writes the low byte first and advances p by four, so 0x2000 becomes 00 20 00 00. GetWord must
// mirror it.
void PutWord(uint8_t*& p, uint32_t v) {
    for (int i = 0; i < 4; ++i) *p++ = static_cast<uint8_t>(v >> (8 * i));
}
void PutFloat(uint8_t*& p, float v) { PutWord(p, std::bit_cast<uint32_t>(v)); }

uint32_t GetWord(const uint8_t*& p) {
    const uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    p += 4;
    return v;
}
float GetFloat(const uint8_t*& p) { return std::bit_cast<float>(GetWord(p)); }

} // namespace

CTorchObject::~CTorchObject() { ReleaseTorchPart(); }

void CTorchObject::ReleaseTorchPart() {
    // The member is cleared before the release, so nothing reached from Release sees the old
    // pointer here. The owner link goes too, because other references may keep the part alive.
    CTorchObjectSpecific* part = std::exchange(m_torchPart, nullptr);
    if (!part) return;
    part->SetPartOwner(nullptr);
    part->Release();
}

int CTorchObject::Create() {
    CMapObject::Create();
    ReleaseTorchPart();
    SetAspectCount(kAspectCount);
    GetStateSet().Reset();
    return 1;
}

void CTorchObject::Destroy() {
    ReleaseTorchPart();
    GetStateSet().Reset();
    CMapObject::Destroy();
}

void CTorchObject::SetSpecific(CGameObject* part) {
    // Null also takes this branch, so passing null does not detach the torch part.
    if (!part || part->GetTypeCode() != CTorchObjectSpecific::kPartCode) {
        CMapObject::SetSpecific(part);
        return;
    }
    auto* torch = dynamic_cast<CTorchObjectSpecific*>(part);
    // Setting the same part again must stop here: releasing it first could drop its last reference
    // before AddRef.
    if (!torch || torch == m_torchPart) return;
    ReleaseTorchPart();
    m_torchPart = torch;
    torch->SetPartOwner(this);
    torch->AddRef();
}

// ---------------------------------------------------------------- replication

void CTorchObject::WriteAspects() {
    CMapObject::WriteAspects();
    CUpdateStream* s = GetStateSet().SelectAspect(kTorchAspect);
    if (!s) return;
    // Without a part the fire has its defaults.
    CTorchObjectSpecific defaults;
    defaults.Create();
    const CTorchObjectSpecific& fire = m_torchPart ? *m_torchPart : defaults;
    // The writes below fill exactly 12 + 16 + 24 = 52 bytes; their order has to match ReadAspects.
    uint8_t bytes[kFireBytes];
    uint8_t* p = bytes;
    PutWord(p, static_cast<uint32_t>(fire.GetParticleType()));
    PutFloat(p, fire.GetParticleScale());
    PutFloat(p, fire.GetLightRadius());
    for (float c : fire.GetLightColour()) PutFloat(p, c);
    for (const CVector& v : {fire.GetParticleOffset(), fire.GetLightOffset()}) {
        PutFloat(p, v.x);
        PutFloat(p, v.y);
        PutFloat(p, v.z);
    }
    s->WriteBytes(bytes, kFireBytes);
    s->WriteString(fire.GetSoundName());
    s->EndFrame();
}

bool CTorchObject::ReadAspects(int delta) {
    if (!CMapObject::ReadAspects(delta)) return false;
    CUpdateStream* s = GetStateSet().SelectAspect(kTorchAspect);
    if (!s) return true;
    // The zeros give the decoding below defined input whatever ReadBytes delivers.
    uint8_t bytes[kFireBytes] = {};
    s->ReadBytes(bytes, kFireBytes);
    Received& r = m_received;
    r.soundName = s->ReadString();
    s->EndFrame();
    const uint8_t* p = bytes;
    r.particleType = static_cast<int32_t>(GetWord(p));
    r.particleScale = GetFloat(p);
    r.lightRadius = GetFloat(p);
    bool finite = std::isfinite(r.particleScale) && std::isfinite(r.lightRadius);
    for (float& c : r.lightColour) finite = finite && std::isfinite(c = GetFloat(p));
    for (CVector* v : {&r.particleOffset, &r.lightOffset}) {
        v->x = GetFloat(p);
        v->y = GetFloat(p);
        v->z = GetFloat(p);
        finite = finite && std::isfinite(v->x) && std::isfinite(v->y) && std::isfinite(v->z);
    }
    // Judged only after the whole aspect has been read and its frame ended. A refusal still leaves
    // the decoded values in m_received.
    return finite && IsTorchParticle(r.particleType) && GetReadInput()->IsGood() &&
           static_cast<int32_t>(r.soundName.size()) <= CTorchObjectSpecific::kMaxSoundName;
}

void CTorchObject::ApplyAspects(int delta) {
    CMapObject::ApplyAspects(delta);
    // Aspect 4 is bit 16 of the mask; without it m_received may hold values from an earlier
    // update.
    if ((GetReceived().mask & (1u << kTorchAspect)) == 0 || !m_torchPart) return;
    const Received& r = m_received;
    m_torchPart->SetParticle(r.particleType, r.particleOffset, r.particleScale);
    m_torchPart->SetLight(r.lightOffset, r.lightRadius, r.lightColour);
    m_torchPart->SetSound(r.soundName);
    // Particle, light and sound are set before the fire is turned on and warmed up.
    m_torchPart->TurnOn();
    m_torchPart->WarmUp();
}

// ---------------------------------------------------------------- persistent form

void CTorchObject::Write(CStream& stream) {
    CMapObject::Write(stream);
    if (m_torchPart) {
        m_torchPart->Write(stream);
        return;
    }
    // Read always expects a fire after the map object's form, so one is written even without a
    // part.
    CTorchObjectSpecific defaults;
    defaults.Create();
    defaults.Write(stream);
}

void CTorchObject::Read(CStream& stream) {
    // The map object's form stays pending until the fire has been read as well, so a stream that
    // fails midway commits neither.
    if (!ReadPendingForm(stream)) return;
    CTorchObjectSpecific fire;
    fire.Create();
    fire.Read(stream);
    if (!stream.IsGood()) return;
    CommitPendingForm();
    // Without a part the fire's bytes are still consumed, which leaves the stream at the next
    // record.
    if (!m_torchPart) return;
    // The stored values only: a save is read where nothing is drawn.
    m_torchPart->CTorchObjectSpecific::SetParticle(fire.GetParticleType(), fire.GetParticleOffset(),
                                                   fire.GetParticleScale());
    // The qualified call bypasses virtual dispatch, so an override in a derived part does not run.
    m_torchPart->CTorchObjectSpecific::SetLight(fire.GetLightOffset(), fire.GetLightRadius(), fire.GetLightColour());
    m_torchPart->CTorchObjectSpecific::SetSound(fire.GetSoundName());
}
