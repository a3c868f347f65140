// The layer painters of the big map, the district base and the small map: area polygons, icons,
// category labels, the route with the destination quad and the user marker. Each draws with the
// world-to-map transform around the origin and within the size its caller passes.
#pragma once

#include <cstdint>
#include <vector>

#include "app/map_services.h"
#include "app/map_transform.h"
#include "platform/gdi/gdiplus.h"

// The frame band around the district map: the clip inset and the visibility margin.
inline constexpr int MapInset = 18;

// Set while the route and the destination are hidden.
extern bool NoDestination;
// The route's colour, built from the settings when the main view is first updated.
extern Gdiplus::ARGB RouteColour;
// Builds RouteColour from the settings "RouteAlpha", "RouteRed", "RouteGreen", "RouteBlue".
void BuildMapColours();
// An ARGB value of four settings, each cut to an integer of which the low eight bits count.
Gdiplus::ARGB ColourFromSettings(float alpha, float red, float green, float blue);

// View kinds of the icon and label painters.
inline constexpr int kMapViewSmall = 0;
inline constexpr int kMapViewAll = 1;
inline constexpr int kMapViewDistrict = 2;
inline constexpr int kMapViewCity = 3;

// The quad ids of an area in stored order; false (and an empty list) when it has none.
bool GetAreaQuadIds(int areaId, std::vector<int>& quadIds);
// Both ends of the quad's wall segment lie inside the map square less its frame band.
bool IsQuadInsideMap(const MapQuad& quad);
// The polygon of an area: the two wall corners of each quad at its position along the outline,
// until a quad without a position. Empty for a raised area when `skipRaised` is set.
std::vector<Gdiplus::Point> BuildAreaPolygon(const std::vector<int>& quadIds, float originX, float originY,
                                             bool skipRaised);
// The two ends of a quad's wall segment on the map, truncated to integers.
void QuadSegment(const MapQuad& quad, float originX, float originY, Gdiplus::Point& a, Gdiplus::Point& b);
bool SegmentInside(const Gdiplus::Point& a, const Gdiplus::Point& b, int left, int top, int right, int bottom);

void FillAreaPolygons(Gdiplus::Graphics* graphics, float originX, float originY);
void OutlineAreaPolygons(Gdiplus::Graphics* graphics, const Gdiplus::Pen* pen, float originX, float originY);
// The icon number drawn for an item's icon in a view kind (small, medium, large of its triple).
int MapIconNumber(int icon, int viewKind);
bool MapItemVisible(const MapItem& item, int viewKind);
void DrawMapIcons(Gdiplus::Graphics* graphics, int margin, int viewKind, float originX, float originY, int width,
                  int height);
// A category label's lines: its text split at each backslash followed by n.
std::vector<CString> SplitLabelLines(const CString& text);
void DrawCategoryLabels(Gdiplus::Graphics* graphics, int margin, int viewKind, float originX, float originY, int width,
                        int height);
void DrawRoute(Gdiplus::Graphics* graphics, const Gdiplus::Pen* pen, float originX, float originY, float halfWidth,
               float halfHeight);
void DrawRouteSegment(Gdiplus::Graphics* graphics, const Gdiplus::Pen* pen, const MapRouteSegment& segment,
                      float originX, float originY);
void DrawDestinationQuad(Gdiplus::Graphics* graphics, float originX, float originY, float halfWidth, float halfHeight);
void DrawUserMarker(Gdiplus::Graphics* graphics, bool atGivenPoint, int x, int y, float originX, float originY,
                    int radius, int dot, bool withParty);
