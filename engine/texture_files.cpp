// Textures through temporary files: writing a texture to an image file, a texture as DDS bytes for
// the texture cache, and GDI+ bitmaps and texts made into textures by saving them as image files
// and loading those.
//
// The folder and the names are process-wide and take no lock: their callers use them from the
// user-interface thread only.
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/file_helpers.h"
#include "engine/material.h"
#include "platform/fs/fs.h"
#include "platform/gdi/gdiplus.h"

namespace {

constexpr int kDdsNameCount = 5;

struct TempNames {
  bool folderSet = false;
  CString folder;
  CString dds[kDdsNameCount];
  int position = 0;
  CString current;
  CString textFile;
};
// Never destroyed: the scene world clears the names from its own destructor at exit, after the
// file-scope objects are gone.
TempNames& Names() {
  static TempNames& names = *new TempNames;
  return names;
}

// A fresh "<folder>\Temp<n>.dds" at `position`; without a folder the entry stays as it is.
void MakeDdsName(int position) {
  if (!Names().folderSet) return;
  Names().dds[position].Format(L"%s\\Temp%d.dds", Names().folder.GetString(), std::rand() % 10000);
}

void MakeDdsNames() {
  for (int i = 0; i < kDdsNameCount; ++i) MakeDdsName(i);
  Names().position = 0;
}

// The folder's files get predictable names, so a folder the program makes is for its user only.
void EnsurePrivateFolder(const CString& folder) {
  const std::wstring path(folder.GetString());
  if (path.empty() || plat::FolderExists(path)) return;
  if (plat::CreateFolderTree(path)) ::chmod(plat::NativePath(path).c_str(), 0700);
}

struct Encoders {
  const CLSID* png = nullptr;
  const CLSID* bmp = nullptr;
  const CLSID* jpeg = nullptr;
  std::vector<Gdiplus::ImageCodecInfo> list;
};

void FindEncoders(Encoders* encoders) {
  UINT count = 0;
  UINT size = 0;
  if (Gdiplus::GetImageEncodersSize(&count, &size) != Gdiplus::Ok || count == 0) return;
  encoders->list.resize(count);
  if (Gdiplus::GetImageEncoders(count, size, encoders->list.data()) != Gdiplus::Ok) {
    encoders->list.clear();
    return;
  }
  for (const Gdiplus::ImageCodecInfo& info : encoders->list) {
    if (info.MimeType == nullptr) continue;
    if (std::wcscmp(info.MimeType, L"image/png") == 0) encoders->png = &info.Clsid;
    if (std::wcscmp(info.MimeType, L"image/bmp") == 0) encoders->bmp = &info.Clsid;
    if (std::wcscmp(info.MimeType, L"image/jpeg") == 0) encoders->jpeg = &info.Clsid;
  }
}

// The next text goes to another name while the file at this one cannot be removed.
void NewTextFileName() {
  Names().textFile.Format(L"%s\\temptexturefont%d", Names().folder.GetString(), std::rand() % 10000);
}

UINT NextPowerOfTwo(UINT value) {
  UINT power = 1;
  while (power < value) power <<= 1;
  return power;
}

}  // namespace

void MakeTextureTempNamesOnce() {
  // Page materials are also constructed on the city's worker threads.
  static std::once_flag once;
  std::call_once(once, [] {
    MakeDdsNames();
    Names().current = Names().dds[0];
  });
}

void SetTextureTempFolder(const wchar_t* folder) {
  if (folder == nullptr) return;
  Names().folder = folder;
  Names().folderSet = true;
  EnsurePrivateFolder(Names().folder);
  MakeDdsNames();
}

void ClearTextureTempNames() {
  Names().folderSet = false;
  Names().folder.Empty();
  Names().current.Empty();
  Names().textFile.Empty();
}

CString GetCurrentTempDdsName() { return Names().current; }
void SetCurrentTempDdsName(const CString& name) { Names().current = name; }
CString GetTempDdsName(int position) {
  return position >= 0 && position < kDdsNameCount ? Names().dds[position] : CString();
}
int GetTempDdsPosition() { return Names().position; }
CString GetTextureTempFolder() { return Names().folder; }
CString GetTextTextureFileName() { return Names().textFile; }

bool ComputeTextTextureLayout(float measuredWidth, float measuredHeight, CTextTextureLayout* layout) {
  if (layout == nullptr || !(measuredWidth >= 0) || !(measuredHeight >= 0)) return false;
  const float boxWidth = measuredWidth + 4;
  const float boxHeight = measuredHeight + 4;
  if (boxWidth > 16384 || boxHeight > 16384) return false;
  layout->width = NextPowerOfTwo(static_cast<UINT>(boxWidth));
  layout->height = NextPowerOfTwo(static_cast<UINT>(boxHeight));
  layout->x = (static_cast<float>(layout->width) - boxWidth) / 2 + 2;
  layout->y = (static_cast<float>(layout->height) - boxHeight) / 2 + 2;
  return true;
}

HRESULT C3DMaterial::SaveToFile(const CString& path, int kind) {
  static const D3DXIMAGE_FILEFORMAT kFormats[] = {D3DXIFF_BMP, D3DXIFF_DDS, D3DXIFF_TGA,
                                                  D3DXIFF_JPG, D3DXIFF_DIB, D3DXIFF_PPM};
  if (kind < kFileBmp || kind > kFilePpm || m_texture == nullptr) return E_FAIL;
  // Doubled separators are harmless to the file layer.
  CString doubled(path);
  doubled.Replace(L"\\", L"\\\\");
  if (FAILED(D3DXSaveTextureToFileW(doubled.GetString(), kFormats[kind], m_texture, nullptr))) return E_FAIL;
  return S_OK;
}

HRESULT C3DMaterial::SaveToMemory(C3DMemoryImage* image) {
  if (image == nullptr || m_texture == nullptr) return E_FAIL;
  switch (m_imageInfo.Format) {
    case D3DFMT_R8G8B8: case D3DFMT_A8R8G8B8: case D3DFMT_X8R8G8B8: case D3DFMT_R5G6B5: case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5: case D3DFMT_P8: case D3DFMT_DXT1:
      break;
    default:
      return E_FAIL;
  }
  // A file that cannot be removed is left where it is and its position gets a fresh name.
  int failures = 0;
  while (FAILED(DeleteFileIfWritable(Names().current))) {
    if (++failures == 4) return E_FAIL;
    MakeDdsName(Names().position);
    Names().current = Names().dds[Names().position];
  }
  Names().position = (Names().position + 1) % kDdsNameCount;
  Names().current = Names().dds[Names().position];
  if (FAILED(SaveToFile(Names().current, kFileDds))) return E_FAIL;

  std::string bytes;
  if (!plat::ReadWholeFile(std::wstring(Names().current.GetString()), bytes) || bytes.empty() ||
      bytes.size() > 0xFFFFFFFFu) {
    return E_FAIL;
  }
  BYTE* data = new (std::nothrow) BYTE[bytes.size()];
  if (data == nullptr) throw std::runtime_error("Error, Memory allocation failure.");
  std::memcpy(data, bytes.data(), bytes.size());
  image->data = data;
  image->size = static_cast<std::uint32_t>(bytes.size());
  return S_OK;
}

HRESULT C3DMaterial::LoadFromBitmap(IDirect3DDevice8* device, Gdiplus::Bitmap* bitmap, DWORD filter) {
  if (device == nullptr || bitmap == nullptr || !Names().folderSet) return E_FAIL;
  Encoders encoders;
  FindEncoders(&encoders);
  CString name;
  name.Format(L"%s\\Temp3DTexture", Names().folder.GetString());
  const CLSID* encoder = nullptr;
  if (encoders.png != nullptr) {
    encoder = encoders.png;
    name += L".png";
  } else if (encoders.bmp != nullptr) {
    encoder = encoders.bmp;
    name += L".bmp";
  } else if (encoders.jpeg != nullptr) {
    encoder = encoders.jpeg;
    name += L".jpg";
  } else {
    return E_FAIL;
  }
  // A file that cannot be removed is not written over either. A failed save leaves its status in
  // the bitmap's last status.
  if (FAILED(DeleteFileIfWritable(name))) return E_FAIL;
  if (bitmap->Save(plat::MapPath(name.GetString()).c_str(), encoder) != Gdiplus::Ok) return E_FAIL;
  const HRESULT hr = LoadFromFileEx(device, name, false, filter);
  (void)DeleteFileIfWritable(name);
  return hr;
}

HRESULT C3DMaterial::LoadFromText(IDirect3DDevice8* device, Gdiplus::Graphics* measure, const CString& text,
                                  const Gdiplus::Font* font, const Gdiplus::StringFormat* /*format*/,
                                  const Gdiplus::Brush* brush) {
  if (device == nullptr || measure == nullptr || font == nullptr || brush == nullptr || !Names().folderSet) {
    return E_FAIL;
  }
  Gdiplus::StringFormat centred;
  centred.SetAlignment(Gdiplus::StringAlignmentCenter);
  Gdiplus::RectF box;
  if (measure->MeasureString(text.GetString(), -1, font, Gdiplus::PointF(0, 0), &centred, &box) != Gdiplus::Ok) {
    return E_FAIL;
  }
  CTextTextureLayout layout;
  if (!ComputeTextTextureLayout(box.Width, box.Height, &layout)) return E_FAIL;

  CString name;
  {
    Gdiplus::Bitmap bitmap(static_cast<INT>(layout.width), static_cast<INT>(layout.height), Gdiplus::PixelFormat32bppARGB);
    {
      Gdiplus::Graphics graphics(&bitmap);
      graphics.DrawString(text.GetString(), -1, font, Gdiplus::PointF(layout.x, layout.y), brush);
    }
    Encoders encoders;
    FindEncoders(&encoders);
    if (Names().textFile.IsEmpty()) Names().textFile.Format(L"%s\\temptexturefont", Names().folder.GetString());
    name = Names().textFile;
    const CLSID* encoder = nullptr;
    if (encoders.bmp != nullptr) {
      encoder = encoders.bmp;
      name += L".bmp";
    } else if (encoders.jpeg != nullptr) {
      encoder = encoders.jpeg;
      name += L".jpg";
    } else {
      return E_FAIL;
    }
    // Whatever lies at the name is not loaded in place of a text that could not be saved, and a
    // file that cannot be removed is not written over.
    if (FAILED(DeleteFileIfWritable(name))) {
      NewTextFileName();
      return E_FAIL;
    }
    if (bitmap.Save(plat::MapPath(name.GetString()).c_str(), encoder) != Gdiplus::Ok) return E_FAIL;
  }
  m_sourcePath.Empty();
  const HRESULT hr = LoadFromFile(device, name, false);
  if (FAILED(DeleteFileIfWritable(name))) NewTextFileName();
  return hr;
}
