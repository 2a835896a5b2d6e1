#pragma once
// The Direct3D object of a display device: the 3D devices its driver reports,
// the creation of a device that renders into a surface, the z-buffer formats
// a device accepts and vertex buffers. What the driver offers comes from its
// hardware description, so tests can present drivers of every kind.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/d3d/d3d_device.h"
#include "platform/d3d/d3d_types.h"
#include "platform/display_device.h"

namespace platform::d3d {

// Enumeration callbacks answer 1 to go on, 0 to stop.
using DeviceEnumCallback =
    std::function<int(const std::string& description, const std::string& name, const DeviceDesc& desc)>;
using FormatEnumCallback = std::function<int(const PixelFormat& format)>;

class Direct3D {
public:
    // The Direct3D object of the display device's driver.
    explicit Direct3D(const DisplayDevice& device);

    HResult EnumDevices(const DeviceEnumCallback& callback) const;
    // A device of a reported kind rendering into the target (which must
    // outlive the device): the software rasteriser, with the driver's texture
    // formats and the reported description of that kind (what GetCaps
    // answers). kInvalidParams for a kind the driver does not report.
    HResult CreateDevice(const Guid& guid, const RenderTarget* target, std::unique_ptr<Device>* out) const;
    HResult EnumZBufferFormats(const Guid& guid, const FormatEnumCallback& callback) const;
    HResult CreateVertexBuffer(const VertexBufferDesc& desc, std::unique_ptr<VertexBuffer>* out) const;

private:
    bool Reports(const Guid& guid) const;

    DriverDescription m_driver;
};

} // namespace platform::d3d
