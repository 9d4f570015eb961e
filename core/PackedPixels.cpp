/*
 * Keeps a compact copy of a pixel buffer as interleaved samples, three or four per pixel and one
 * or two bytes each, and turns it back into pixel records. Pack chooses the smallest layout that
 * loses no channel value and records it in the channel, width and wide fields. Unpack and
 * operator[] read the bytes by those fields, so they must change together with the bytes.
 * Positions are not stored but worked out again from the index and the width.
 */
#include "core/PackedPixels.h"

#include <atomic>

#include "core/Colour.h"
#include "core/Parallel.h"

namespace kelvane {

namespace {

constexpr long long kChunk = 1 << 15;

bool InByte(std::int16_t v) { return v >= 0 && v <= 255; }

// The cast does not clamp, so the caller must pick a Sample that holds every value. A chunk
// beginning at pixel 1000 with 4 channels writes from sample 4000, which keeps chunks apart.
template <class Sample>
void PackAs(const PixelRec* from, Sample* to, long long count, std::size_t channels) {
    ParallelChunks(count, [&](long long begin, long long end) {
        Sample* out = to + static_cast<std::size_t>(begin) * channels;
        for (long long i = begin; i < end; ++i) {
            const PixelRec& p = from[i];
            *out++ = static_cast<Sample>(p.R);
            *out++ = static_cast<Sample>(p.G);
            *out++ = static_cast<Sample>(p.B);
            if (channels == 4) *out++ = static_cast<Sample>(p.A);
        }
    }, kChunk);
}

template <class Sample>
void UnpackAs(const Sample* from, PixelRec* to, long long count, std::size_t channels, std::size_t width) {
    ParallelChunks(count, [&](long long begin, long long end) {
        const Sample* in = from + static_cast<std::size_t>(begin) * channels;
        for (long long i = begin; i < end; ++i) {
            PixelRec& p = to[i];
            p.R = static_cast<std::int16_t>(*in++);
            p.G = static_cast<std::int16_t>(*in++);
            p.B = static_cast<std::int16_t>(*in++);
            // Three channels mean that alpha was zero throughout or that the source was a picture
            // view, so zero is put back.
            p.A = channels == 4 ? static_cast<std::int16_t>(*in++) : std::int16_t{0};
            const auto slot = static_cast<std::size_t>(i);
            // With width 4, slot 10 gives X = 2 and Y = 2. A width of 0 means no positions are
            // known and also keeps the division from being reached.
            p.X = width ? static_cast<float>(slot % width) : 0.0f;
            p.Y = width ? static_cast<float>(slot / width) : 0.0f;
        }
    }, kChunk);
}

}  // namespace

PackedPixels PackedPixels::Zeros(std::size_t count) {
    PackedPixels zeros;
    zeros.count_ = count;
    // One byte per sample is enough for zeros, and the buffer arrives zeroed, so nothing is
    // written.
    zeros.bytes_.resize(count * zeros.channels_);
    return zeros;
}

void PackedPixels::Pack(const PixelBuffer& pixels, std::size_t width) {
    const auto count = static_cast<long long>(pixels.size());
    const PixelRec* from = pixels.data();
    // One pass finds what the copy needs: alpha, and values beyond a byte.
    std::atomic<bool> alpha = false, wide = false;
    ParallelChunks(count, [&](long long begin, long long end) {
        // Each chunk gathers its findings in locals and touches the shared flags at most once,
        // which keeps threads from contending for them on every pixel.
        bool a = false, w = false;
        for (long long i = begin; i < end; ++i) {
            const PixelRec& p = from[i];
            a |= p.A != 0;
            // A single value such as -1 or 256 in any channel makes the whole copy use two bytes
            // per sample.
            w |= !InByte(p.R) || !InByte(p.G) || !InByte(p.B) || !InByte(p.A);
        }
        if (a) alpha = true;
        if (w) wide = true;
    }, kChunk);

    // A copy of another size is made before the old one goes, so a copy
    // that finds no memory leaves this one whole. Snapshots of one texture
    // mostly keep their size, and then the memory is reused.
    const std::size_t channels = alpha ? 4 : 3;
    // For 100 pixels this is 300 bytes at the least, and 800 with alpha and wide values.
    const std::size_t bytes = pixels.size() * channels * (wide ? 2 : 1);
    // Only the byte count is compared, so a reused block may have held another layout: 4 pixels of
    // 3 channels and 3 pixels of 4 both take 12 bytes. That does no harm, as every sample is
    // written again below.
    if (bytes_.size() != bytes) ZeroedBuffer<std::byte>(bytes).swap(bytes_);
    count_ = pixels.size();
    width_ = width;
    channels_ = channels;
    wide_ = wide;
    if (wide_)
        PackAs(from, reinterpret_cast<std::int16_t*>(bytes_.data()), count, channels_);
    else
        PackAs(from, reinterpret_cast<std::uint8_t*>(bytes_.data()), count, channels_);
}

// Needs no scan: the samples are bytes already and the view's alpha is dropped, so the layout is
// fixed at three narrow channels.
void PackedPixels::Pack(const ImageView& picture) {
    const auto width = static_cast<std::size_t>(picture.width);
    const std::size_t count = width * static_cast<std::size_t>(picture.height);
    if (bytes_.size() != count * 3) ZeroedBuffer<std::byte>(count * 3).swap(bytes_);
    count_ = count;
    width_ = width;
    channels_ = 3;
    wide_ = false;
    auto* out = reinterpret_cast<std::uint8_t*>(bytes_.data());
    ParallelChunks(picture.height, [&](long long begin, long long end) {
        for (long long y = begin; y < end; ++y) {
            // Source rows are strideWords apart but the copy's rows follow one another without
            // gaps, so each side finds its row start in its own way.
            const std::uint32_t* row = picture.bits + static_cast<std::size_t>(y) * picture.strideWords;
            std::uint8_t* to = out + static_cast<std::size_t>(y) * width * 3;
            for (std::size_t x = 0; x < width; ++x) {
                // The lowest byte of the ColourRef goes first, into the place that Unpack reads as
                // R.
                const ColourRef c = Rgb32ToColourRef(row[x]);
                *to++ = static_cast<std::uint8_t>(c & 255);
                *to++ = static_cast<std::uint8_t>((c >> 8) & 255);
                *to++ = static_cast<std::uint8_t>((c >> 16) & 255);
            }
        }
    }, 16);
}

void PackedPixels::Unpack(PixelBuffer& pixels) const {
    if (pixels.size() != count_) {
        // Emptied first so that resizing has no old elements to carry over; UnpackAs sets the
        // channels and positions of every record anyway.
        pixels.clear();
        pixels.resize(count_);
    }
    const auto count = static_cast<long long>(count_);
    if (wide_)
        UnpackAs(reinterpret_cast<const std::int16_t*>(bytes_.data()), pixels.data(), count, channels_, width_);
    else
        UnpackAs(reinterpret_cast<const std::uint8_t*>(bytes_.data()), pixels.data(), count, channels_, width_);
}

// Builds one record by the same layout rules as Unpack, without unpacking the rest. The index is
// not checked and must be below the pixel count. With three channels, pixel 5 reads samples 15, 16
// and 17.
PixelRec PackedPixels::operator[](std::size_t i) const {
    PixelRec p;
    const std::size_t at = i * channels_;
    const auto sample = [&](std::size_t c) -> std::int16_t {
        if (wide_) return reinterpret_cast<const std::int16_t*>(bytes_.data())[at + c];
        return static_cast<std::int16_t>(reinterpret_cast<const std::uint8_t*>(bytes_.data())[at + c]);
    };
    p.R = sample(0);
    p.G = sample(1);
    p.B = sample(2);
    if (channels_ == 4) p.A = sample(3);
    if (width_) {
        p.X = static_cast<float>(i % width_);
        p.Y = static_cast<float>(i / width_);
    }
    return p;
}

}  // namespace kelvane
