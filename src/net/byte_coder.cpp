#include "net/byte_coder.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <numeric>

struct CByteCoder::Node {
    Node* left = nullptr;
    Node* right = nullptr;
    // Side weights add up whole subtrees of 32-bit counts: 64 bits.
    int64_t leftWeight = 0;
    int64_t rightWeight = 0;
    int64_t weight = 0;
    uint8_t symbol = 0;
};

namespace {

// Tree nodes of every coder come from one pool, freed when the last coder goes.
class NodePool {
public:
    CByteCoder::Node* Take() {
        if (!m_free) {
            m_blocks.push_back(std::make_unique<CByteCoder::Node[]>(kBlock));
            for (size_t i = 0; i < kBlock; ++i) Give(&m_blocks.back()[i]);
        }
        CByteCoder::Node* node = m_free;
        m_free = node->left;
        *node = CByteCoder::Node{};
        return node;
    }
    void Give(CByteCoder::Node* node) {
        node->left = m_free;
        m_free = node;
    }
    void FreeAll() {
        m_blocks.clear();
        m_free = nullptr;
    }

    int32_t liveCoders = 0;

private:
    static constexpr size_t kBlock = 512;
    std::vector<std::unique_ptr<CByteCoder::Node[]>> m_blocks;
    CByteCoder::Node* m_free = nullptr;
};

NodePool& Pool() {
    static NodePool pool;
    return pool;
}

} // namespace

CByteCoder::CByteCoder() { ++Pool().liveCoders; }

CByteCoder::~CByteCoder() {
    FreeTree();
    if (--Pool().liveCoders == 0) Pool().FreeAll();
}

void CByteCoder::ResetCounts() {
    std::fill(std::begin(m_count), std::end(m_count), 0);
    m_total = 0;
}

void CByteCoder::Count(const uint8_t* data, size_t size) {
    // A count stops short of the top so that count + 1 still fits.
    constexpr int32_t kTop = std::numeric_limits<int32_t>::max() - 1;
    for (size_t i = 0; i < size; ++i)
        if (m_count[data[i]] < kTop) ++m_count[data[i]];
    m_total += size;
}

void CByteCoder::FreeTree() {
    if (!m_root) return;
    std::vector<Node*> stack{m_root};
    while (!stack.empty()) {
        Node* node = stack.back();
        stack.pop_back();
        if (node->left) stack.push_back(node->left);
        if (node->right) stack.push_back(node->right);
        Pool().Give(node);
    }
    m_root = nullptr;
}

bool CByteCoder::BuildTree(const int32_t (&counts)[256]) {
    // Largest count first; equal counts keep the order of their symbols, so
    // both ends build the same tree.
    uint8_t order[256];
    std::iota(std::begin(order), std::end(order), uint8_t{0});
    std::stable_sort(std::begin(order), std::end(order),
                     [&](uint8_t a, uint8_t b) { return counts[a] > counts[b]; });

    FreeTree();
    const auto makeLeaf = [](uint8_t symbol, int64_t weight) {
        Node* leaf = Pool().Take();
        leaf->symbol = symbol;
        leaf->weight = weight;
        return leaf;
    };
    m_root = makeLeaf(order[0], int64_t{counts[order[0]]} + 1);
    for (int i = 1; i < 256; ++i) {
        const uint8_t symbol = order[i];
        const int64_t weight = int64_t{counts[symbol]} + 1;
        Node* node = m_root;
        while (node->left) {
            if (node->rightWeight < node->leftWeight) {
                node->rightWeight += weight;
                node = node->right;
            } else {
                node->leftWeight += weight;
                node = node->left;
            }
        }
        node->left = makeLeaf(node->symbol, node->weight);
        node->right = makeLeaf(symbol, weight);
        node->leftWeight = node->weight;
        node->rightWeight = weight;
    }

    std::fill(std::begin(m_code), std::end(m_code), 0u);
    std::fill(std::begin(m_length), std::end(m_length), 0);
    if (!m_root->left) return true;
    struct Step {
        const Node* node;
        uint32_t word;
        int32_t depth;
    };
    std::vector<Step> stack{{m_root, 0, 0}};
    while (!stack.empty()) {
        const Step step = stack.back();
        stack.pop_back();
        if (!step.node->left) {
            if (step.depth > kMaxCodeLength) return false;
            m_code[step.node->symbol] = step.word >> (32 - step.depth);
            m_length[step.node->symbol] = step.depth;
            continue;
        }
        // Each branch bit enters at bit 31 and moves down as the path grows,
        // so the root's branch ends in bit 0 of the code.
        const uint32_t shifted = step.word >> 1;
        stack.push_back({step.node->left, shifted | 0x80000000u, step.depth + 1});
        stack.push_back({step.node->right, shifted, step.depth + 1});
    }
    return true;
}

void CByteCoder::Build() {
    int32_t counts[256];
    std::copy(std::begin(m_count), std::end(m_count), counts);
    // Counts that rise like powers of two could in principle give a code
    // longer than a word; halving them all keeps their order and shortens
    // the tree. Both ends do the same, so they still agree.
    while (!BuildTree(counts))
        for (int32_t& count : counts) count /= 2;
}

size_t CByteCoder::Encode(const uint8_t* data, size_t size, std::vector<uint32_t>& out) const {
    out.assign(1, 0u);
    size_t bits = 0;
    for (size_t i = 0; i < size; ++i) {
        const uint32_t code = m_code[data[i]];
        const auto length = static_cast<size_t>(m_length[data[i]]);
        if (length == 0) continue;
        const size_t shift = bits % 32;
        out.back() |= code << shift;
        if (shift + length >= 32) out.push_back(shift ? code >> (32 - shift) : 0u);
        bits += length;
    }
    return bits;
}

size_t CByteCoder::Decode(std::span<const uint32_t> words, size_t bits, uint8_t* out, size_t capacity) const {
    if (!m_root || !m_root->left) return 0;
    bits = std::min(bits, words.size() * 32);
    size_t at = 0;
    size_t symbols = 0;
    while (at < bits) {
        const Node* node = m_root;
        while (node->left && at < bits) {
            const bool left = (words[at / 32] >> (at % 32)) & 1u;
            node = left ? node->left : node->right;
            ++at;
        }
        // The bits ran out inside a code: what they began is no symbol.
        if (node->left) break;
        if (symbols < capacity) out[symbols] = node->symbol;
        ++symbols;
    }
    return symbols;
}
