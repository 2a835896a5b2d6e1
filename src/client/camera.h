#pragma once
// The one camera of the game: an orbit camera that looks at a focus point on
// the ground from a distance, under a heading (a turn about the vertical) and
// a pitch (the angle of the view below the horizontal). Scrolling, turning,
// pitching and zooming ease towards requested speeds; the camera follows a
// carrier or sits in its head, stays above the ground and the objects near
// it, keeps its distance and pitch inside the settings' limits, shakes near
// impacts, keeps eight stored views, and records and replays paths of poses.
//
// camera.cpp: state, limits, motion, stored views and shakes;
// camera_paths.cpp: path files, recording and playback.
//
// The camera's position and orientation are its world object's local
// placement (copied into the world placement after every change); its local
// +Z axis is the view direction.
#include <cstdint>
#include <string>
#include <vector>

#include "core/quaternion.h"
#include "core/vector.h"
#include "core/world_object.h"

class CObject3D;
class CWorldObject;

// The limits and defaults the camera reads; distances and heights in world
// units, pitch limits in degrees.
struct SCameraSettings {
    struct Shortcut {
        float distance = 30.0f;
        float axisX = 0.0f, axisY = 0.0f, axisZ = 1.0f;
        float angle = 0.0f;
        float pitch = 0.7853982f;
    };
    float minHeight = 4.0f;
    float maxHeight = 100.0f;
    float defaultHeight = 30.0f;
    float defaultX = 0.0f;
    float defaultY = 0.0f;
    float minDistance = 4.0f;
    float maxDistance = 100.0f;
    float minLimitDistance = 3.0f;
    float maxLimitDistance = 80.0f;
    float defaultDistance = 30.0f;
    float defaultMinPitch = 20.0f;
    float defaultMaxPitch = 80.0f;
    float briefingMinDistance = 4.0f;
    float briefingMaxDistance = 100.0f;
    float briefingMinLimitDistance = 3.0f;
    float briefingMaxLimitDistance = 80.0f;
    float briefingMinPitch = 30.0f;
    float briefingMaxPitch = 60.0f;
    float terrainSensitiveArea = 10.0f;
    // The player's four stored views; the camera writes them back when one is
    // stored.
    Shortcut shortcuts[4];
};

// What the camera asks of the world it looks at. The neutral form is a flat
// ground at height 0 without objects, as large as the wire's positions carry.
class ICameraWorld {
public:
    virtual ~ICameraWorld() = default;
    virtual bool HasTerrain() const { return false; }
    virtual float GetWidth() const { return 512.0f; }
    virtual float GetHeight() const { return 512.0f; }
    // Ground plus water depth.
    virtual float GetSurfaceHeight(float x, float y) {
        (void)x, (void)y;
        return 0.0f;
    }
    // The object of the key, or null.
    virtual CObject3D* FindObject(int32_t key) {
        (void)key;
        return nullptr;
    }
    virtual void FindObjectsInRadius(const CVector& point, float radius, std::vector<CWorldObject*>& out) {
        (void)point, (void)radius;
        out.clear();
    }
    // Where the sound listener stands and looks.
    virtual void SetListener(const CVector& position, const CVector& direction) { (void)position, (void)direction; }
    // The world's switch that a camera path is being recorded.
    virtual void SetRecordingSwitch(bool on) { (void)on; }
};

// A stored view: distance, heading and pitch (radians below the horizontal).
struct SCameraView {
    float distance = 30.0f;
    CQuaternion heading;
    float pitch = 0.7853982f;
};

// One shake: ticks since it started, ticks it lasts, peak vertical offset and
// decay per tick.
struct SCameraShake {
    float elapsed = 0.0f;
    float duration = 0.0f;
    float amplitude = 0.0f;
    float damping = 0.0f;
};

// One key of a camera path file (36 bytes on disk).
struct SCameraPathKey {
    float time = 0.0f;
    uint32_t reserved = 0;
    CVector position;
    CQuaternion orientation;
};

// Mean, lowest and highest surface height of a sampled square.
struct SGroundSample {
    float mean = 0.0f;
    float min = 0.0f;
    float max = 0.0f;
};

class CCamera : public CWorldObject {
public:
    static constexpr int32_t kClassId = 67;
    // Mode bits of the flags word (saved with the camera state).
    static constexpr uint32_t kFirstPerson = 0x8;
    static constexpr uint32_t kRecording = 0x10;
    static constexpr uint32_t kPlaying = 0x20;
    static constexpr uint32_t kFixed = 0x40;
    static constexpr uint32_t kBounded = 0x100;
    static constexpr uint32_t kBriefing = 0x200;
    static constexpr int32_t kSlotCount = 8;
    static constexpr int32_t kStateSize = 208;
    static constexpr int32_t kOldStateSize = 192;
    // Streams older than this hold all eight slots in the camera state.
    static constexpr int32_t kFourSlotVersion = 111;
    static constexpr float kFieldOfView = 0.8975979f;
    static constexpr float kZoomStep = 1.05f;
    static constexpr int32_t kPathKeySize = 36;
    // A path file larger than this is refused (about 1.8 million keys).
    static constexpr int64_t kMaxPathFileSize = 64ll << 20;
    // The longest pause between path keys that the start of a path keeps.
    static constexpr float kPathGap = 500.0f;

    CCamera();
    ~CCamera() override;

    // ---- game object
    int Create() override;
    void Destroy() override;
    int Segment() override { return 1; }
    void Read(CStream& stream) override;
    void Write(CStream& stream) override;
    const char* GetClassName() const override { return "CCamera"; }
    int32_t GetClassId() const override { return kClassId; }

    // The world looked at (not owned; null: the neutral world).
    void SetWorld(ICameraWorld* world) { m_world = world ? world : &m_noWorld; }
    ICameraWorld& World() const { return *m_world; }

    // ---- limits and motion (camera.cpp)
    // Takes the settings (kept, not owned), the stored views 0 to 3 from
    // them, the default distance and focus, the clip values; fixes the camera.
    int Setup(SCameraSettings* settings, float nearClip, float farClip, float fieldOfView);
    // The per-step motion; dt in ticks, may be fractional or zero.
    void Update(float dt);
    void SetScrollSpeed(float dx, float dy);
    void SetRotateSpeed(float speed);
    void SetPitchSpeed(float speed);
    void SetZoomSpeed(float speed) { m_zoomTarget = speed; }
    void StopMotion();
    // distance x 1.05^step, inside the distance limits.
    void Zoom(float step);
    void SetFocus(const CVector& point);
    void PlaceOnOrbit();
    void KeepAboveGround();
    void LevelRoll();
    SGroundSample SampleGround(const CVector& point, float step, float halfX, float halfY);
    void GetProjection(float& nearClip, float& farClip, float& fieldOfView) const {
        nearClip = m_near;
        farClip = m_far;
        fieldOfView = m_fieldOfView;
    }
    // The camera position while playing or fixed, else the focus.
    CVector GetViewCenter() const;
    // Local +Z of the orientation.
    CVector GetViewAxis() const { return LocalOrientation().GetAxisZ(); }

    // ---- stored views, carrier and shakes (camera.cpp)
    bool StoreShortcut(uint32_t slot);
    bool RecallShortcut(uint32_t slot);
    void SetView(const SCameraView& view);
    void LoadShortcuts(const SCameraSettings& settings);
    void SaveShortcuts(SCameraSettings& settings) const;
    void SetAngle(float angle);
    void SetCarrier(CWorldObject* object);
    void SetCarrierKey(int32_t key);
    void SetBounds(const CVector& centre, float radius);
    void SetFixed(bool fixed);
    bool LookFrom(const CVector& from, const CVector& to);
    bool LookAlong(const CVector& direction);
    void Shake(const CVector& source, float durationFactor, float amplitude, float damping);

    // ---- paths (camera_paths.cpp)
    // The folder recordings are written to (the "camera" folder of the
    // current directory) and the work folder whose "camera" folder paths are
    // read from.
    void SetRecordingFolder(const std::string& folder) { m_recordFolder = folder; }
    void SetWorkPath(const std::string& path) { m_workPath = path; }
    bool StartRecording(const std::string& name);
    int RecordKey(float time);
    int StopRecording();
    int LoadPath(const std::string& name, int32_t count);
    // The same from a path file's bytes.
    int LoadPathBytes(const uint8_t* data, size_t size, int32_t count);
    int GoToPathStart();
    int PlayPath(float time);
    // Loads a path and plays it from its first key at the given time; false
    // when the path cannot be loaded.
    bool StartPlaying(const std::string& name, int32_t count, float now);
    // Plays the loaded path from its first key at the given time.
    void PlayFrom(float now);
    void StopPlaying() { SetFlags(GetFlags() & ~kPlaying); }

    // ---- state
    CVector& Position() { return LocalPosition(); }
    const CVector& Position() const { return LocalPosition(); }
    const CQuaternion& Orientation() const { return LocalOrientation(); }
    void SetPose(const CVector& position, const CQuaternion& orientation);
    const CVector& GetFocus() const { return m_focus; }
    float GetFocusHeight() const { return m_focusHeight; }
    float GetDistance() const { return m_distance; }
    void SetDistance(float distance) { m_distance = distance; }
    float GetPitch() const { return m_pitch; }
    void SetPitch(float pitch) { m_pitch = pitch; }
    const CQuaternion& GetHeading() const { return m_heading; }
    int32_t GetCarrierKey() const { return m_carrier; }
    const SCameraView& GetSlot(int32_t slot) const { return m_slots[slot]; }
    const std::vector<SCameraShake>& GetShakes() const { return m_shakes; }
    const std::vector<SCameraPathKey>& GetPathKeys() const { return m_keys; }
    const std::string& GetPathFileName() const { return m_pathFile; }
    float GetHeadingSpeed() const { return m_headingSpeed; }
    float GetHeadingTarget() const { return m_headingTarget; }
    float GetPitchSpeed() const { return m_pitchSpeed; }
    float GetZoomSpeed() const { return m_zoomSpeed; }
    const CVector& GetScrollVelocity() const { return m_scroll; }
    const CVector& GetScrollTarget() const { return m_scrollTarget; }
    int32_t GetPlaybackIndex() const { return m_playIndex; }
    float GetPlaybackOffset() const { return m_playOffset; }

private:
    const SCameraSettings& Settings() const { return m_settings ? *m_settings : m_defaults; }
    bool Briefing() const { return (GetFlags() & kBriefing) != 0; }
    void ClampToZone(CVector& point) const;
    // orientation = heading, then turned down by pitch about its own X axis.
    void Aim(float pitch);
    // The world placement follows the local one.
    void SyncPlacement();
    void StopAll();

    ICameraWorld m_noWorld;
    ICameraWorld* m_world = &m_noWorld;
    SCameraSettings m_defaults;
    SCameraSettings* m_settings = nullptr;

    CVector m_scroll;
    CVector m_scrollTarget;
    float m_scrollResponse = 0.13333334f;
    float m_headingSpeed = 0.0f, m_headingTarget = 0.0f, m_headingResponse = 0.33333334f;
    float m_pitchSpeed = 0.0f, m_pitchTarget = 0.0f, m_pitchResponse = 0.33333334f;
    float m_zoomSpeed = 0.0f, m_zoomTarget = 0.0f, m_zoomResponse = 0.33333334f;
    CVector m_focus{10.0f, 10.0f, 2.0f};
    float m_focusHeight = 2.0f;
    float m_distance = 0.0f;
    CQuaternion m_heading;
    float m_pitch = 0.0f;
    std::vector<SCameraShake> m_shakes;
    CVector m_boundCentre;
    float m_boundRadius = 0.0f;
    int32_t m_carrier = -1;
    SCameraView m_slots[kSlotCount];
    float m_near = 1.0f;
    float m_far = 2000.0f;
    float m_fieldOfView = kFieldOfView;
    std::string m_pathFile;
    std::vector<SCameraPathKey> m_keys;
    float m_playOffset = 0.0f;
    int32_t m_playIndex = 0;
    std::string m_recordFolder = "camera";
    std::string m_workPath = ".";
    std::vector<CWorldObject*> m_nearby;
};

// Decodes a camera path file's bytes into keys (a trailing partial key is
// ignored); false for a file larger than the camera accepts.
bool DecodeCameraPath(const uint8_t* data, size_t size, std::vector<SCameraPathKey>& keys);
// One key as the path file stores it (kPathKeySize bytes, little-endian; the
// reserved word is written as 0).
void EncodeCameraPathKey(const SCameraPathKey& key, uint8_t (&record)[CCamera::kPathKeySize]);
// The camera's orientation looking along a direction, upright (no roll);
// false (and no orientation) for a direction of no length.
bool LookAlongOrientation(const CVector& direction, CQuaternion& orientation);
