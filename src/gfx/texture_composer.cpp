// Layered skins: layer pictures from the texture archives painted in order
// onto a square 32-bit canvas, then written into the textures folder as a
// 16-bit MMP texture with a mip chain (or as one "PNT2" layer picture). The
// file's extra block carries the composition's key, so a later request with
// the same key finds the file and skips the work. Every file goes through a
// temporary file and a rename, and its name onto the composer's list, from
// which DeleteComposedTextures deletes it again.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/errors.h"
#include "gfx/graphics_processor.h"
#include "gfx/texture_manager.h"
#include "platform/file.h"

namespace {

// The largest canvas a composition paints.
constexpr int32_t kMaxCanvasSide = 4096;

// kOtherKey also covers a file whose extra block can't be read, so a damaged file is composed
// again and not taken for a match.
enum class EComposedFile { kNone, kSameKey, kOtherKey };

// Callers pass a format that WrittenFormatOf has already narrowed to four values, so the default
// case stands for 0x5650 here.
int32_t ConversionIndexOf(uint32_t format) {
    switch (format) {
    case 0x4444: return kConvert4444;
    case 0x5551: return kConvert1555;
    case 0x5550: return kConvert555;
    default: return kConvert565;
    }
}

// Formats no caller asks for are written as 5-6-5.
uint32_t WrittenFormatOf(uint32_t format) {
    return format == 0x4444 || format == 0x5551 || format == 0x5550 ? format : 0x5650;
}

void Append(std::vector<uint8_t>& out, const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    out.insert(out.end(), bytes, bytes + size);
}

} // namespace

// Paints in list order, so a later layer goes over the earlier ones. The canvas must hold size *
// size pixels and be filled beforehand. A missing layer is skipped with a warning and not counted;
// the answer is the number of layers painted, 0 also for a bad size.
int CTextureManager::ApplyLayers(uint32_t* canvas, const std::vector<std::string>& layers, int32_t size) {
    if (!canvas || size <= 0 || size > kMaxCanvasSide) return 0;
    const size_t pixels = size_t(size) * size_t(size);
    int count = 0;
    for (const std::string& name : layers) {
        int32_t bytes = 0;
        const uint8_t* image = GetEntry(name, bytes);
        if (!image) {
            TraceWarning("Can't find texture \"%s\" for layer composition.\n", name.c_str());
            continue;
        }
        const size_t have = bytes > 0 ? static_cast<size_t>(bytes) : 0;
        const SMmpHeader header = have >= kMmpHeaderSize ? SMmpHeader::Load(image) : SMmpHeader{};
        // Summed in 64 bits, so a huge extraSize can't wrap to a small offset. The sum is at least
        // the header size, which also turns away an entry too short to hold a header.
        const uint64_t start = uint64_t{kMmpHeaderSize} + header.extraSize;
        // A picture whose pixels the entry does not hold has no true size either.
        if (header.width != static_cast<uint32_t>(size) || header.height != static_cast<uint32_t>(size) ||
            start > have || have - start < pixels * 4) {
            ReleaseEntry(image);
            ReportFatalError("Texture \"%s\" dimentions are incorrect.\n", name.c_str());
        }
        Processor()->PaintLayer(canvas, image + start, static_cast<int32_t>(pixels),
                                header.format == kMmpFormatPnt3 ? 1 : 0);
        ++count;
        ReleaseEntry(image);
    }
    return count;
}

// The limit is tested before the multiplication: 4096 * 4096 = 16777216 still fits the signed
// size. False also means that no layer could be painted, so callers never write a canvas of bare
// fill colour.
bool CTextureManager::PaintCanvas(CAlignedArray<uint32_t>& canvas, const SLayerSet& layers, uint32_t fill) {
    if (layers.size <= 0 || layers.size > kMaxCanvasSide) return false;
    canvas.SetSize(layers.size * layers.size);
    std::fill(canvas.begin(), canvas.end(), fill);
    return ApplyLayers(canvas.GetData(), layers.layers, layers.size) > 0;
}

namespace {

EComposedFile ComposedFileState(const std::string& path, const std::vector<uint8_t>& key,
                                bool (*readExtra)(const std::string&, std::vector<uint8_t>&)) {
    std::error_code ec;
    if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return EComposedFile::kNone;
    std::vector<uint8_t> extra;
    return readExtra(path, extra) && extra == key ? EComposedFile::kSameKey : EComposedFile::kOtherKey;
}

} // namespace

// Answers 1 when a file with this key is on disk, found or newly written, and 0 when there is none
// to use. On 1, resultName is the name the caller has to load, either name or alternative.
int CTextureManager::ComposeLayers(std::string& resultName, const SLayerSet& layers, const std::string& name,
                                   const std::string& alternative, int32_t levels, uint32_t fill, uint32_t format) {
    resultName = name;
    std::string path = ComposedFilePath(name, ".mmp");
    if (path.empty()) return 0;
    const EComposedFile state = ComposedFileState(path, layers.key, &ReadFileExtraBlock);
    if (state == EComposedFile::kSameKey) return 1;
    // The alternative counts only while name has no file. With the same key it is the answer; with
    // no file the new composition goes there; with another key it is left alone and name is
    // written. A file of another key under name is overwritten without a look at the alternative.
    if (state == EComposedFile::kNone && alternative != name) {
        const std::string alternativePath = ComposedFilePath(alternative, ".mmp");
        const EComposedFile other = ComposedFileState(alternativePath, layers.key, &ReadFileExtraBlock);
        if (other == EComposedFile::kSameKey) {
            resultName = alternative;
            return 1;
        }
        if (other == EComposedFile::kNone && !alternativePath.empty()) {
            resultName = alternative;
            path = alternativePath;
        }
    }

    // With nothing to compose, a file of another key under the chosen path is stale and goes.
    if (layers.layers.empty()) {
        std::error_code ec;
        std::filesystem::remove(path, ec);
        return 0;
    }
    CAlignedArray<uint32_t> canvas;
    if (!PaintCanvas(canvas, layers, fill)) return 0;

    const auto side = static_cast<uint32_t>(layers.size);
    // Cuts the chain where the side would reach 0. Side 256 with 12 levels asked: 256 >> 8 is 1,
    // 256 >> 9 is 0, so 9 levels remain, 256 down to 1.
    uint32_t levelCount = std::max(levels, 1);
    for (uint32_t usable = 1; usable < levelCount; ++usable) {
        if ((side >> usable) == 0) {
            levelCount = usable;
            break;
        }
    }
    const uint32_t written = WrittenFormatOf(format);
    const int32_t index = ConversionIndexOf(written);
    const SMmpHeader header =
        MakeMmpHeader(side, side, levelCount, written, static_cast<uint32_t>(layers.key.size()));

    // The file is laid out as header, key, then the levels from largest to smallest. The key's
    // length stands in the header as extraSize, which is how ReadFileExtraBlock finds it again.
    std::vector<uint8_t> file(kMmpHeaderSize);
    header.Store(file.data());
    Append(file, layers.key.data(), layers.key.size());
    IGraphicsProcessor* processor = Processor();
    // Sized for the largest level and reused by the smaller ones, which fill just its front part.
    std::vector<uint16_t> converted(size_t{side} * side);
    CAlignedArray<uint32_t> halved;
    const uint32_t* source = canvas.GetData();
    uint32_t width = side;
    for (uint32_t level = 0; level < levelCount; ++level) {
        if (level > 0) {
            width >>= 1;
            // From the second halving on, source points into halved, so the result needs a buffer
            // of its own; halved is replaced once the pixels have been read.
            CAlignedArray<uint32_t> next;
            next.SetSize(static_cast<int32_t>(width * width));
            processor->HalvePicture(next.GetData(), source, static_cast<int32_t>(width));
            halved = std::move(next);
            source = halved.GetData();
        }
        const size_t count = size_t{width} * width;
        processor->ConvertPixels(converted.data(), reinterpret_cast<const uint8_t*>(source), index,
                                 static_cast<int32_t>(count));
        // Pixels are stored low byte first whatever the machine's byte order: 0x1234 becomes 0x34,
        // 0x12.
        for (size_t i = 0; i < count; ++i) {
            const uint8_t pixel[2] = {static_cast<uint8_t>(converted[i]), static_cast<uint8_t>(converted[i] >> 8)};
            Append(file, pixel, 2);
        }
    }
    // Noted before the write, for two reasons: NoteComposed creates the cache folder the file goes
    // into, and a file that reaches the disk is then already listed for deletion.
    NoteComposed(resultName);
    if (!platform::WriteWholeFile(path, file.data(), file.size()))
        ReportFatalError("Can't open file \"%s\" to write result texture.\n", path.c_str());
    return 1;
}

// Unlike ComposeLayers, this answers 1 just for a newly written file; an existing file with the
// same key gives 0, as a failure to paint does.
int CTextureManager::ComposeLayerTexture(const SLayerSet& layers, const std::string& name, uint32_t fill) {
    const std::string path = ComposedFilePath(name, ".mmp");
    if (path.empty() || ComposedFileState(path, layers.key, &ReadFileExtraBlock) == EComposedFile::kSameKey) return 0;
    CAlignedArray<uint32_t> canvas;
    if (!PaintCanvas(canvas, layers, fill)) return 0;
    const size_t count = size_t(layers.size) * size_t(layers.size);
    // Packs in place: the canvas holds the packed pixels from here on and can't be painted
    // further.
    Processor()->PackPixels(canvas.GetData(), static_cast<int32_t>(count));

    const auto side = static_cast<uint32_t>(layers.size);
    SMmpHeader header = MakeMmpHeader(side, side, 1, kMmpFormatPnt2, static_cast<uint32_t>(layers.key.size()));
    std::vector<uint8_t> file(kMmpHeaderSize);
    header.Store(file.data());
    Append(file, layers.key.data(), layers.key.size());
    for (size_t i = 0; i < count; ++i) {
        const uint32_t v = canvas[static_cast<int32_t>(i)];
        const uint8_t pixel[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                                  static_cast<uint8_t>(v >> 24)};
        Append(file, pixel, 4);
    }
    NoteComposed(name);
    if (!platform::WriteWholeFile(path, file.data(), file.size()))
        ReportFatalError("Can't open file \"%s\" to write result layer texture.\n", path.c_str());
    return 1;
}
