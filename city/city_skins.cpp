// The skin operations of CCity and its page URLs.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cwctype>
#include <string>
#include <vector>

#include "city/city.h"
#include "city/skin_table.h"
#include "city/village.h"
#include "net/universe.h"

namespace {

// Raised by MarkSkin and read through GetMarkedSkinsWithoutImage. It counts marks, not distinct
// skins: a skin marked twice before its image arrives adds two.
std::atomic<int> g_markedWithoutImage{0};

// Caps on the content size a village may ask for. ApplyVillageContent also uses them as render
// size when neither the village nor a loaded skin gives one.
constexpr int kMaxContentWidth = 800;
constexpr int kMaxContentHeight = 512;

bool StartsWithNoCase(const std::wstring& text, std::wstring_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::towlower(text[i]) != std::towlower(prefix[i])) return false;
  return true;
}

// A city command of the product ("VekCity:<id>/Key:Value/...").
bool IsProductCommandUrl(const std::wstring& text) { return StartsWithNoCase(text, L"VekCity:"); }

// The scheme of a text that starts with one ("name:"), lower-cased; empty when it has none. A
// single letter is a drive, not a scheme.
std::wstring SchemeOf(const std::wstring& text) {
  std::size_t i = 0;
  while (i < text.size() && (std::iswalnum(text[i]) || text[i] == L'+' || text[i] == L'-' || text[i] == L'.')) ++i;
  // A scheme needs at least two characters, a letter in front and a colon right after. "C:/x"
  // stops at i = 1 and has none, "a/b:c" stops at the slash and has none, but "localhost:80"
  // yields "localhost".
  if (i < 2 || i >= text.size() || text[i] != L':' || !std::iswalpha(text[0])) return {};
  std::wstring scheme = text.substr(0, i);
  for (auto& c : scheme) c = static_cast<wchar_t>(std::towlower(c));
  return scheme;
}

// "http://host..." or "https://host..." with a host.
bool IsWebUrl(const std::wstring& text, const std::wstring& scheme) {
  if (scheme != L"http" && scheme != L"https") return false;
  // SchemeOf has already found the colon at scheme.size(), so this start is never past the end of
  // the text and compare cannot throw.
  const std::size_t rest = scheme.size() + 1;
  if (text.compare(rest, 2, L"//") != 0) return false;
  const std::size_t hostStart = rest + 2;
  return hostStart < text.size() && text[hostStart] != L'/' && text[hostStart] != L'?' && text[hostStart] != L'#';
}

// The path with its "." and ".." steps resolved and its separators single ("/" only). Done on the
// text itself: a page address may hold characters that no file-system encoding takes.
std::wstring NormalizePath(const std::wstring& path) {
  const bool absolute = !path.empty() && path[0] == L'/';
  std::vector<std::wstring> parts;
  std::size_t start = 0;
  // The <= lets the empty piece after a trailing slash, or an empty path, go through once; start
  // then becomes size + 1 and the loop ends.
  while (start <= path.size()) {
    std::size_t end = path.find(L'/', start);
    if (end == std::wstring::npos) end = path.size();
    const std::wstring part = path.substr(start, end - start);
    if (part == L"..") {
      // A ".." removes the step before it: "/a/b/../c" gives "/a/c". With nothing left to remove,
      // an absolute path drops it ("/../x" gives "/x") while a relative one keeps it, so that
      // StaysInside can still see the climb.
      if (!parts.empty() && parts.back() != L"..")
        parts.pop_back();
      else if (!absolute)
        parts.push_back(part);
    } else if (!part.empty() && part != L".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::wstring out = absolute ? L"/" : L"";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += L'/';
    out += parts[i];
  }
  return out;
}

// Whether the normalised `path` is the normalised `base` or lies below it.
bool StaysInside(const std::wstring& path, const std::wstring& base) {
  if (base.empty() || path.empty()) return false;
  if (path == base) return true;
  // The closing slash makes the match end at a whole folder name: base "/pages" takes "/pages/x"
  // but not "/pages2/x".
  const std::wstring prefix = base.back() == L'/' ? base : base + L'/';
  return path.compare(0, prefix.size(), prefix) == 0;
}

// Values up to 2, zero and negatives included, come back unchanged; 300 gives 512, and anything
// above 4096 gives 4096.
int NextPowerOfTwo(int value) {
  if (value <= 2) return value;
  for (int p = 2; p <= 4096; p *= 2)
    if (value <= p) return p;
  return 4096;  // the largest texture the page images use
}

int RoundUp16(int value) { return (value + 15) / 16 * 16; }

// Null for an unknown city. The pointer leads into the map of CUniverse, so it must not be kept
// beyond the life of that entry.
const CUniverseCity* FindUniverseCity(int cityId) {
  const auto& cities = CUniverse::GetInstance()->GetCities();
  const auto found = cities.find(cityId);
  return found == cities.end() ? nullptr : &found->second;
}

}  // namespace

int GetMarkedSkinsWithoutImage() { return g_markedWithoutImage.load(); }

// Keeps the picture within kSkinImageBytes at two bytes per pixel. The width is cut first, so the
// division gives at least 1; the product is taken in 64 bits so that it cannot overflow. With room
// for 1000 pixels, 300 x 10 would become 300 x 3.
void CCity::LimitSkinArea(CSkinInfo& skin) {
  constexpr int kPixels = kSkinImageBytes / 2;
  if (skin.width <= 0 || skin.height <= 0) return;
  if (skin.width > kPixels) skin.width = kPixels;
  if (static_cast<std::int64_t>(skin.width) * skin.height > kPixels) skin.height = kPixels / skin.width;
}

// Creates or overwrites the row of a skin. Raising m_highestSkinId here is what keeps the next
// number chosen by ApplyVillageContent unused.
void CCity::SetSkin(int id, const CString& url, std::int64_t timestamp, int width, int height, bool /*isNew*/,
                    int /*jpegQuality*/, float pixelVariationLarge, float pixelVariationThumb, int indented,
                    int contentWidth, int contentHeight, int layoutTimeout, int layoutMaxTimeout) {
  if (id > m_highestSkinId) m_highestSkinId = id;
  CSkinTable* table = CSkinTable::GetInstance();
  CSkinInfo* existing = nullptr;
  if (!table->Find(id, existing)) {
    table->Add(id);
    // Only a new row is set to defaults. A known skin skips this and keeps what is not assigned
    // below, such as its flags and jobId.
    table->Update(id, [](CSkinInfo& skin) { skin = CSkinInfo(); });
  }
  table->Update(id, [&](CSkinInfo& skin) {
    skin.skinId = id;
    skin.url = url;
    skin.timestamp = timestamp;
    skin.minPixelVariationLarge = pixelVariationLarge;
    skin.minPixelVariationThumb = pixelVariationThumb;
    skin.layoutTimeout = layoutTimeout;
    skin.layoutMaxTimeout = layoutMaxTimeout;
    skin.width = width;
    skin.height = height;
    skin.indented = indented;
    skin.contentWidth = contentWidth;
    skin.contentHeight = contentHeight;
    skin.selectionState = 4;
    // Without a render size the width follows from the content: 300 indented gives 309, rounded up
    // to 320. This must come before LimitSkinArea, which ignores a size of zero.
    if (width == 0 && height == 0) {
      skin.width = RoundUp16(contentWidth + (indented ? 9 : 0));
      skin.height = 512;
    }
    LimitSkinArea(skin);
  });
}

// The result stays 0 when Update does not run the function for this id.
int CCity::GetSkinJobId(int skinId) {
  int job = 0;
  CSkinTable::GetInstance()->Update(skinId, [&job](CSkinInfo& skin) { job = skin.jobId; });
  return job;
}

void CCity::MarkSkin(int skinId) {
  CSkinTable::GetInstance()->Update(skinId, [](CSkinInfo& skin) {
    if (!(skin.flags & kSkinFlagImageArrived)) ++g_markedWithoutImage;
    skin.flags |= kSkinFlagMarked;
  });
}

// Asks for the image again: the skin no longer counts as marked or as being in its texture, while
// kSkinFlagImageArrived stays as it was.
void CCity::MarkSkinChanged(int skinId) {
  CSkinTable::GetInstance()->Update(skinId, [](CSkinInfo& skin) {
    skin.flags &= ~(kSkinFlagInTexture | kSkinFlagMarked);
    skin.flags |= kSkinFlagRefresh;
    skin.cache.modificationTime = 0;
  });
}

namespace {

// An equal timestamp changes nothing, except 0, which forces a refresh each time. SetSkin may
// store any timestamp without raising these flags.
void ApplyTimestamp(CSkinInfo& skin, std::int64_t timestamp) {
  if (timestamp == skin.timestamp && timestamp != 0) return;
  skin.flags |= kSkinFlagForcedRefresh | kSkinFlagRefresh;
  skin.timestamp = timestamp;
}

}  // namespace

void CCity::SetSkinTimestamp(int skinId, std::int64_t timestamp) {
  CSkinTable::GetInstance()->Update(skinId, [timestamp](CSkinInfo& skin) { ApplyTimestamp(skin, timestamp); });
}

void CCity::SetAllSkinTimestamps(std::int64_t timestamp) {
  CSkinTable::GetInstance()->ForEach([timestamp](CSkinInfo& skin) { ApplyTimestamp(skin, timestamp); });
}

void CCity::UpdateSkinHttpFlag(int skinId) {
  CSkinTable::GetInstance()->Update(skinId, [](CSkinInfo& skin) {
    if (skin.url.Find(L"http://") < 0)
      skin.flags |= kSkinFlagNotHttp;
    else
      skin.flags &= ~kSkinFlagNotHttp;
  });
}

// The first match in table order wins; the test of found keeps later ones from replacing it, as
// ForEach goes on to the end. 0 means no match.
int CCity::FindSkinByContent(const CString& url, int contentWidth, int contentHeight, int indented) {
  int found = 0;
  CSkinTable::GetInstance()->ForEach([&](CSkinInfo& skin) {
    if (found == 0 && skin.contentWidth == contentWidth && skin.contentHeight == contentHeight &&
        skin.url == url && skin.indented == indented)
      found = skin.skinId;
  });
  return found;
}

// Rewrites the stored addresses, so a later FindSkinByContent matches such a skin only when given
// the form with blanks.
void CCity::DecodeSkinUrls() {
  CSkinTable::GetInstance()->ForEach([](CSkinInfo& skin) { skin.url.Replace(L"%20", L" "); });
}

// Must run before GetSkinTextureWindow, which gives no window for a texture size of 0. The render
// size counts only when both content sizes are 0. Content of 300 x 400 needs a 512 x 512 texture.
void CCity::ComputeSkinTextureSize(CSkinInfo* skin) {
  if (!skin) return;
  int w = skin->contentWidth;
  int h = skin->contentHeight;
  if (w == 0 && h == 0) {
    w = skin->width;
    h = skin->height;
  }
  skin->textureWidth = NextPowerOfTwo(w);
  skin->textureHeight = NextPowerOfTwo(h);
}

// Computes the part of the texture to show so that the page roughly fits the target's proportions.
// Coordinates that are not all 0 count as already set; they are written only when the result is
// true.
bool CCity::GetSkinTextureWindow(const CSkinInfo* skin, float& u0, float& v0, float& u1, float& v1, float targetWidth,
                                 float targetHeight) {
  if (!skin || u0 != 0.0f || v0 != 0.0f || u1 != 0.0f || v1 != 0.0f) return false;
  int cw = skin->contentWidth;
  int ch = skin->contentHeight;
  const bool indented = skin->indented != 0;
  if (cw == 0 && ch == 0) {
    if (!indented) return false;
    cw = skin->width;
    ch = skin->height;
  }
  const float tw = static_cast<float>(skin->textureWidth);
  const float th = static_cast<float>(skin->textureHeight);
  // A texture size not yet computed or an empty target has no window.
  if (tw <= 0.0f || th <= 0.0f || targetWidth <= 0.0f || targetHeight <= 0.0f) return false;
  const int m = indented ? 8 : 0;
  const float W = std::min(static_cast<float>(cw + m), tw);
  float H = std::min(static_cast<float>(ch + m), th);
  if (W <= 0.0f || H <= 0.0f) return false;
  const float t = targetWidth / targetHeight;
  const float c = W / H;
  // W x H is the page area and P the width shown. If the page is relatively wider than the target,
  // the height may grow, else the width follows the target. Beyond 8.5 percent the growth is
  // scaled by about 1 / 1.085, leaving a slight distortion. W = 300, H = 400 and a square target
  // give R = 400, above 325.5, so P = 368.
  float P = W;
  if (c >= t) {
    const float R = W / targetWidth * targetHeight;
    if (R > H * 1.085f) H = std::min(std::trunc(R * 0.92165893f), th);
  } else {
    const float R = H * t;
    P = std::trunc(R);
    if (R > W * 1.085f) P = std::trunc(R * 0.92165893f);
  }
  // Q is the width as SetSkin rounds it: content 300 indented has W = 308, then 309, then 320. The
  // two must stay in step.
  int Q = static_cast<int>(W);
  if (indented && W < 800.0f) Q += 1;
  Q = RoundUp16(Q);
  // b is the border on either side of the shown width and a is half the rounding surplus, which
  // shifts the window left. For P = 368, W = 300 and a 512 texture, b = 0.1406 and a = 0.0039, so
  // u runs from 0.1367 to 0.8555.
  const float a = (static_cast<float>(Q) - W) * 0.5f / tw;
  const float b = (tw - P) / tw * 0.5f;
  u0 = b - a + (indented ? static_cast<float>(m) / tw : 0.0f);
  v0 = indented ? static_cast<float>(m) / th : 0.0f;
  u1 = 1.0f - b - a;
  v1 = H / th;
  return true;
}

// ---- page URLs ----

void CCity::SetServerUrl(const CString& scheme, const CString& host, const CString& path, int port) {
  m_scheme = scheme;
  m_host = host;
  m_hostWithPort = host;
  m_path = path;
  m_portText.Empty();
  // Port 0 means that no port is written into the address.
  if (port != 0) {
    m_portText.Format(L":%d", port);
    m_hostWithPort += m_portText;
  }
  // The directory is kept without its last slash ("/a/b.html" gives "/a"); MakeAbsoluteUrl puts
  // the slash back.
  const int slash = path.ReverseFind(L'/');
  m_directory = slash >= 0 ? path.Left(slash) : path;
}

void CCity::SetLocalBase(const CString& filePath, const CString& root) {
  const int slash = filePath.ReverseFind(L'/');
  const int backslash = filePath.ReverseFind(L'\\');
  if (slash > 0)
    m_localBase = filePath.Left(slash);
  else if (backslash > 0)
    m_localBase = filePath.Left(backslash);
  else
    m_localBase = filePath;
  // The root is put in front only when the folder does not already contain it. The two are joined
  // as they stand, with no separator added.
  if (m_localBase.Find(root.GetString()) < 0) m_localBase = root + m_localBase;
}

// Only pages a browser may load become quad URLs: a product command, an http or https address,
// or a page of the server or of the local folder. Any other scheme (file:, javascript:, ...) and a
// local path that climbs out of its folder leave the text empty.
void CCity::MakeAbsoluteUrl(CString& url, bool localMode) const {
  if (url.IsEmpty()) return;
  const std::wstring text = url.str();
  // Has to come before the scheme test, which would take "vekcity" for a foreign scheme and empty
  // the command.
  if (IsProductCommandUrl(text)) return;
  const std::wstring scheme = SchemeOf(text);
  if (!scheme.empty()) {
    if (!IsWebUrl(text, scheme)) url.Empty();
    return;
  }
  const bool rooted = text[0] == L'/' || text[0] == L'\\';
  if (localMode) {
    CString joined = m_localBase;
    if (!rooted) joined += L"/";
    joined += url;
    // NormalizePath splits at "/" only, so backslashes must be turned first. With base "C:/city",
    // "pics/../a.htm" gives "C:/city/a.htm", while "../x.htm" gives "C:/x.htm" and is refused.
    joined.Replace(L'\\', L'/');
    CString base = m_localBase;
    base.Replace(L'\\', L'/');
    const std::wstring normal = NormalizePath(joined.str());
    if (!StaysInside(normal, NormalizePath(base.str()))) {
      url.Empty();
      return;
    }
    url = normal;
    return;
  }
  CString joined = m_scheme + L"://" + m_hostWithPort;
  if (!rooted) joined += m_directory + L"/";
  joined += url;
  url = joined;
}

// Puts the village's pages on the quads of the city. The base address is set first, since
// MakeAbsoluteUrl builds on it; then each item finds its quad, gets a skin and sets the quad's
// name and links. For an unknown city only m_placeName changes.
void CCity::ApplyVillageContent(const CVillage& village, bool localMode, const CString& placeName,
                                const CString& secondName, const CString& localFilePath, const CString& localRoot,
                                const CString& scheme, const CString& host, const CString& path, int port) {
  m_placeName = placeName.IsEmpty() ? secondName : placeName;
  const CUniverseCity* universe = FindUniverseCity(m_data.cityId);
  if (!universe) return;
  std::uint32_t overrideMask = 0;
  if (localMode) {
    SetLocalBase(localFilePath, localRoot);
  } else {
    SetServerUrl(scheme, host, path, port);
    overrideMask = static_cast<std::uint32_t>(CUniverse::GetInstance()->GetQuadOverrideFlags(host));
  }

  for (const auto& [quadId, item] : village.GetContents()) {
    CCityQuad* quad = FindQuad(static_cast<int>(quadId));
    if (!quad) continue;
    // A quad without override flags takes part in both modes. Otherwise local mode asks for
    // kQuadFlagQuad, and server mode for a flag shared with those of the host.
    const bool takesPart = quad->overrideFlags == 0 || (localMode ? (quad->flags & kQuadFlagQuad) != 0
                                                                  : (quad->overrideFlags & overrideMask) != 0);
    if (!takesPart || quad->kind == kQuadKindGateway || item->url.IsEmpty()) continue;

    CString url = item->url;
    MakeAbsoluteUrl(url, localMode);
    if (url.IsEmpty()) continue;  // a page that may not be loaded
    if (item->contentWidth || item->contentHeight || item->isIndented) {
      // GetSkinTextureWindow computes a window only from four zeros, so old coordinates would
      // block it.
      quad->tux = quad->tuy = quad->tvx = quad->tvy = 0.0f;
    }

    CSkinInfo* current = nullptr;
    const bool known = quad->skinId != 0 && FindLoadedCityItem(quad->skinId, current);
    // Each axis gets either a content size or a render size. Both render sizes stay 0 only if the
    // item gives both content sizes, and SetSkin then derives them. The minimum is taken unsigned,
    // before the cast, so a huge value cannot turn negative.
    int contentWidth = 0, contentHeight = 0, renderWidth = 0, renderHeight = 0;
    if (item->contentWidth) {
      contentWidth = static_cast<int>(std::min<std::uint32_t>(item->contentWidth, kMaxContentWidth));
    } else {
      renderWidth = known && current->width != 0 ? current->width : kMaxContentWidth;
    }
    if (item->contentHeight) {
      contentHeight = static_cast<int>(std::min<std::uint32_t>(item->contentHeight, kMaxContentHeight));
    } else {
      renderHeight = known && current->height != 0 ? current->height : kMaxContentHeight;
    }
    // The city's lower limits come after its upper ones and so win if they conflict. A content
    // height of 0 skips them.
    contentHeight = std::min(contentHeight, universe->MaxSkinHeight);
    contentWidth = std::min(contentWidth, universe->MaxSkinWidth);
    if (contentHeight != 0) {
      contentHeight = std::max(contentHeight, universe->MinSkinHeight);
      contentWidth = std::max(contentWidth, universe->MinSkinWidth);
    }
    const int indented = static_cast<int>(item->isIndented);

    // Quads with the same page, size and indent share one skin. Otherwise the next number is
    // taken: with 40 the highest, this item gets 41 and SetSkin raises the mark for the next.
    int skinId = FindSkinByContent(url, contentWidth, contentHeight, indented);
    if (skinId == 0) skinId = m_highestSkinId + 1;
    quad->skinId = skinId;
    SetSkin(skinId, url, 0, renderWidth, renderHeight, false, 0, 0.0f, 0.0f, indented, contentWidth, contentHeight,
            -1, -1);
    UpdateSkinHttpFlag(skinId);

    if (!item->displayName.IsEmpty()) {
      quad->displayName = item->displayName;
    } else {
      CString name = url;
      const int http = name.Find(L"http://");
      if (http >= 0) name = name.Left(http) + CString(L' ', 7) + name.Mid(http + 7);
      const int www = name.Find(L"www.");
      if (www >= 0) name = name.Left(www) + CString(L' ', 4) + name.Mid(www + 4);
      name.Remove(L' ');
      quad->displayName = name;
    }

    if (quad->kind == kQuadKindWindow) {
      CString target = item->clickThroughUrl;
      MakeAbsoluteUrl(target, localMode);
      // A click-through address that is missing or refused falls back to the page itself.
      quad->url = target.IsEmpty() ? url : target;
    }
    if (item->areaManagerId != 0) quad->quadAreaId = static_cast<int>(item->areaManagerId);
    CSkinTable::GetInstance()->Update(skinId, [](CSkinInfo& skin) { skin.flags |= kSkinFlagVillage; });
  }
  if (village.m_defaultQuadId != 0) m_data.defaultQuadId = static_cast<int>(village.m_defaultQuadId);
}
