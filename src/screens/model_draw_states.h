#pragma once
// The device states a screen changes to draw a 3D model into the interface
// (depth test and writes on, mip filtering off), kept to be put back after.
#include <cstdint>

#include "platform/d3d/d3d_device.h"

struct SModelDrawStates {
    uint32_t zEnable = 0, zWrite = 0, zFunc = 0, mipFilter = 0;

    void SaveAndSet(platform::d3d::Device* d) {
        namespace d3d = platform::d3d;
        d->GetRenderState(d3d::RS_ZENABLE, &zEnable);
        d->GetRenderState(d3d::RS_ZWRITEENABLE, &zWrite);
        d->GetRenderState(d3d::RS_ZFUNC, &zFunc);
        d->GetTextureStageState(0, d3d::TSS_MIPFILTER, &mipFilter);
        d->SetRenderState(d3d::RS_ZENABLE, 1);
        d->SetRenderState(d3d::RS_ZWRITEENABLE, 1);
        d->SetRenderState(d3d::RS_ZFUNC, d3d::CMP_LESSEQUAL);
        d->SetTextureStageState(0, d3d::TSS_MIPFILTER, d3d::TFP_NONE);
    }
    void Restore(platform::d3d::Device* d) const {
        namespace d3d = platform::d3d;
        d->SetTextureStageState(0, d3d::TSS_MIPFILTER, mipFilter);
        d->SetRenderState(d3d::RS_ZENABLE, zEnable);
        d->SetRenderState(d3d::RS_ZWRITEENABLE, zWrite);
        d->SetRenderState(d3d::RS_ZFUNC, zFunc);
    }
};
