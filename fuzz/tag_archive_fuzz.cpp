// Keyed chunk archives: the image, its object table, and a walk over records
// and nested chunks of every key the way the exchange code reads them.
#include "core/base_object.h"
#include "core/tag_archive.h"
#include "fuzz_support.h"

namespace {

// An archived object that holds a value, a text and a pointer to another.
class Node : public CBaseObject {
public:
    void Hook(CTagArchive& archive) override {
        archive.ExchangeValue(1, value);
        archive.ExchangeString(2, name);
        if (archive.IsReading()) {
            CBaseObject* read = archive.ReadPointer(3);
            if (read != this) next = read;
        } else {
            archive.WritePointer(3, next);
        }
    }
    int32_t value = 0;
    std::string name;
    CBaseObject* next = nullptr;
};

constexpr int kNodeClass = 7;

void Register() {
    static const bool done = [] {
        RegisterArchiveClass(kNodeClass, []() -> CBaseObject* { return new Node; });
        return true;
    }();
    (void)done;
}

void Walk(CTagArchive& archive, int depth) {
    for (int key = 1; key < 6; ++key) {
        const int count = archive.CountChunks(key);
        for (int selector = 1; selector <= std::min(count, 4); ++selector) {
            archive.SetSelector(selector);
            int32_t value = 0;
            archive.ExchangeValue(key, value);
            archive.SetSelector(selector);
            std::string text;
            archive.ExchangeString(key, text);
            archive.SetSelector(selector);
            archive.ReadPointer(key);
            archive.SetSelector(selector);
            CMemoryStream stream;
            archive.ExchangeStream(key, stream);
            archive.SetSelector(selector);
            if (depth < 8 && archive.BeginChunk(key)) {
                Walk(archive, depth + 1);
                archive.EndChunk();
            }
        }
    }
}

} // namespace

void DmFuzzSeeds(FuzzSeeds& seeds) {
    Register();
    CMemoryStream stream;
    {
        Node* a = new Node;
        Node* b = new Node;
        a->AddRef();
        b->AddRef();
        a->value = 5;
        a->name = "first";
        a->next = b;
        b->name = "second";
        b->next = a;
        CTagArchive archive;
        archive.Open(stream, false, 3);
        int32_t number = 42;
        archive.ExchangeValue(1, number);
        std::string text = "hello";
        archive.ExchangeString(2, text);
        archive.BeginChunk(3);
        archive.WritePointer(1, a);
        archive.WritePointer(1, b);
        CMemoryStream inner;
        inner.WriteInt32(77);
        archive.ExchangeStream(2, inner);
        archive.EndChunk();
        archive.Close(stream);
        a->Release();
        b->Release();
    }
    // The first section's length code and the records inside it size what is read.
    seeds.AddWithLargeClaims("archive", fuzz::BytesOf(stream), {1, 4, 9});
}

void DmFuzzOne(const uint8_t* data, size_t size) {
    Register();
    CMemoryStream stream = fuzz::StreamOf(data, size);
    CTagArchive archive;
    archive.Open(stream, true, 1);
    Walk(archive, 0);
    archive.Close(stream);
}
