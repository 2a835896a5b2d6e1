#include "units/fake_unit.h"

CFakeUnit::~CFakeUnit() {
    // The skeleton's nodes point at the figures: they go first.
    m_skeleton.Clear();
}

int CFakeUnit::Create() {
    m_skeleton.Reset();
    m_skeleton.SetOwner(this);
    return CUnit::Create();
}

void CFakeUnit::Destroy() {
    m_skeleton.Clear();
    m_skeleton.SetOwner(nullptr);
    CUnit::Destroy();
    // A reused fake unit starts without a model.
    m_figures.clear();
}
