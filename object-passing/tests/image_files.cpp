/*
 * Makes picture files through the Windows Imaging Component and the four-colour test picture to
 * put in them. The calling thread must have COM initialised before WriteImageFile runs.
 */
#include "tests/image_files.h"

#include <wincodec.h>
#include <wrl/client.h>

namespace object_passing::testing {

using Microsoft::WRL::ComPtr;

bool WriteImageFile(const std::wstring& path, const Bitmap& bitmap, ImageFormat format) {
    const GUID container = format == ImageFormat::Bmp   ? GUID_ContainerFormatBmp
                           : format == ImageFormat::Gif ? GUID_ContainerFormatGif
                                                        : GUID_ContainerFormatJpeg;
    ComPtr<IWICImagingFactory> factory;
    ComPtr<IWICStream> stream;
    ComPtr<IWICBitmapEncoder> encoder;
    ComPtr<IWICBitmapFrameEncode> frame;
    ComPtr<IWICBitmap> source;
    // Each step needs the one before it, and the first failure ends the chain. By then the file
    // may already have been created.
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory))) ||
        FAILED(factory->CreateStream(&stream)) || FAILED(stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE)) ||
        FAILED(factory->CreateEncoder(container, nullptr, &encoder)) ||
        FAILED(encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache)) ||
        FAILED(encoder->CreateNewFrame(&frame, nullptr)) || FAILED(frame->Initialize(nullptr)) ||
        FAILED(frame->SetSize(bitmap.width, bitmap.height)))
        return false;
    // Four bytes a pixel leave no padding between rows: 80 pixels give 320 bytes.
    const UINT stride = static_cast<UINT>(bitmap.width) * 4;
    if (FAILED(factory->CreateBitmapFromMemory(
            bitmap.width, bitmap.height, GUID_WICPixelFormat32bppBGR, stride, stride * bitmap.height,
            reinterpret_cast<BYTE*>(const_cast<std::uint32_t*>(bitmap.pixels.data())), &source)))
        return false;
    // The frame has to be committed before the encoder, which then finishes the file.
    return SUCCEEDED(frame->WriteSource(source.Get(), nullptr)) && SUCCEEDED(frame->Commit()) &&
           SUCCEEDED(encoder->Commit());
}

Bitmap Quadrants(int width, int height, const std::uint32_t (&colours)[4]) {
    Bitmap bitmap(width, height, 0);
    // In a 100 x 60 picture, pixel (50, 30) takes colour 2 + 1 = 3; an odd column or row goes to
    // the right or bottom.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) bitmap.Set(x, y, colours[(y < height / 2 ? 0 : 2) + (x < width / 2 ? 0 : 1)]);
    return bitmap;
}

}  // namespace object_passing::testing
