#include "platform/d3d/direct3d.h"

#include "platform/d3d/d3d_software_device.h"

namespace platform::d3d {

Direct3D::Direct3D(const DisplayDevice& device) : m_driver(device.Driver()) {}

HResult Direct3D::EnumDevices(const DeviceEnumCallback& callback) const {
    if (!callback) return kInvalidParams;
    for (const DeviceInfo& info : m_driver.devices3D)
        if (!callback(info.description, info.name, info.desc)) break;
    return kOk;
}

bool Direct3D::Reports(const Guid& guid) const {
    for (const DeviceInfo& info : m_driver.devices3D)
        if (info.desc.deviceGuid == guid) return true;
    return false;
}

HResult Direct3D::CreateDevice(const Guid& guid, const RenderTarget* target, std::unique_ptr<Device>* out) const {
    if (!out || !target || !Reports(guid)) return kInvalidParams;
    if (m_driver.createDeviceResult) return m_driver.createDeviceResult;
    auto device = std::make_unique<SoftwareDevice>();
    device->SetTextureFormats(m_driver.textureFormats, m_driver.enumTextureFormatsResult);
    for (const DeviceInfo& info : m_driver.devices3D)
        if (info.desc.deviceGuid == guid) {
            device->SetCaps(info.desc);
            break;
        }
    if (const HResult result = device->SetRenderTarget(target); result != kOk) return result;
    *out = std::move(device);
    return kOk;
}

HResult Direct3D::EnumZBufferFormats(const Guid& guid, const FormatEnumCallback& callback) const {
    if (!callback || !Reports(guid)) return kInvalidParams;
    if (m_driver.enumZBufferFormatsResult) return m_driver.enumZBufferFormatsResult;
    for (const PixelFormat& format : m_driver.zBufferFormats)
        if (!callback(format)) break;
    return kOk;
}

HResult Direct3D::CreateVertexBuffer(const VertexBufferDesc& desc, std::unique_ptr<VertexBuffer>* out) const {
    if (!out || VertexStride(desc.fvf) == 0 || desc.numVertices == 0) return kInvalidParams;
    *out = std::make_unique<VertexBuffer>(desc);
    return kOk;
}

} // namespace platform::d3d
