/*
 * Turns the bytes of an image file into a COM picture object and stretches it onto a device
 * context. Loading copies the bytes into global memory, wraps that in a stream and lets OLE decode
 * it. The picture held before is released only once the new one exists, so a failed load leaves it
 * in place.
 */
#include "win32/Banner.h"

#include "platform/System.h"

#include <objbase.h>
#include <olectl.h>

#include <cstring>
#include <memory>
#include <stdexcept>

namespace win32ui {

namespace {

// Owns a stream over memory that the stream frees with itself.
struct StreamReleaser {
    void operator()(IStream* stream) const { stream->Release(); }
};

std::runtime_error pictureError(const std::string& path, HRESULT result) {
    return std::runtime_error("Cannot read the picture \"" + path + "\": " +
                              platform::statusDescription(static_cast<std::uint32_t>(result)));
}

} // namespace

Banner::~Banner() {
    reset();
}

void Banner::reset() {
    if (picture_) {
        picture_->Release();
        picture_ = nullptr;
    }
}

void Banner::load(const std::string& bytes, const std::string& path) {
    // A movable block of zero bytes is created discarded and cannot be locked, so empty input
    // still asks for one byte.
    const HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes.size() ? bytes.size() : 1);
    if (!memory) {
        throw pictureError(path, E_OUTOFMEMORY);
    }
    std::memcpy(GlobalLock(memory), bytes.data(), bytes.size());
    GlobalUnlock(memory);
    IStream* rawStream = nullptr;
    const HRESULT created = CreateStreamOnHGlobal(memory, TRUE, &rawStream);
    if (FAILED(created)) {
        // The stream takes over the block only when its creation succeeds; until then the block
        // has to be freed here.
        GlobalFree(memory);
        throw pictureError(path, created);
    }
    const std::unique_ptr<IStream, StreamReleaser> stream(rawStream);
    IPicture* picture = nullptr;
    const HRESULT loaded = OleLoadPicture(stream.get(), static_cast<LONG>(bytes.size()), FALSE,
                                          IID_IPicture, reinterpret_cast<void**>(&picture));
    if (FAILED(loaded) || !picture) {
        throw pictureError(path, loaded);
    }
    // Nothing after this point can throw, so the old picture is never given up for a missing one.
    reset();
    picture_ = picture;
}

void Banner::draw(HDC dc, const RECT& box) const {
    if (!picture_) {
        return;
    }
    OLE_XSIZE_HIMETRIC width = 0;
    OLE_YSIZE_HIMETRIC height = 0;
    picture_->get_Width(&width);
    picture_->get_Height(&height);
    // The picture's rows run upwards in its own units.
    picture_->Render(dc, box.left, box.top, box.right - box.left, box.bottom - box.top, 0, height,
                     width, -height, nullptr);
}

} // namespace win32ui
