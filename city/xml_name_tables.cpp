/*
 * Lists the element and attribute names of seven XML vocabularies and hands them to the shared XML
 * name registry. Each vocabulary is a file-scope array whose rows tie an element's number to its
 * name and its attribute names. The numbers come from one numbering across all the arrays: a
 * number found in several always has the same element name, though its attributes may differ. The
 * function at the end registers each array under its own table id and then has its hashes
 * computed, which must happen before names are looked up by hash.
 */
#include "city/xml_name_tables.h"

#include "core/xml_names.h"

// Each row: the element code, the element name, its attribute names and the list's end. The
// hashes are filled when the tables are registered.
namespace {

// Builds one row from an element code and a list of strings. The element name takes index 0 of the
// list and the attributes follow from index 1, so ROW(24, "TopLeft", "x", "y", "z") puts "x" at 1
// and "z" at 3, with the end mark at 4. An element without attributes, such as ROW(9, "QuadList"),
// holds its name and then the end mark. The mark is what tells a reader of the list where it
// stops, as rows differ widely in length. The last braces leave the hashes zeroed or empty until
// HashXMLNameTable runs.
#define ROW(code, ...) \
  XMLNameTableRow { code, {__VA_ARGS__, kXMLNameListEnd}, {} }

// Rows are not in code order: the first is 41, and code 0 stands far down. A row's index therefore
// says nothing about its code, and code must not use one for the other. Each code occurs once in
// this array. An attribute's position holds for its own element only: "Language" is at 1 in
// QuadLanguageData, at 2 in Quad and at 3 in LayoutWall. A name inserted in the middle of a list
// moves all those after it, while one added at the end leaves the others where they are. The
// arrays are not const because their hashes are written at registration.
XMLNameTableRow g_city[] = {
    ROW(41, "PathNodeQuad", "Id"),
    ROW(42, "PathNodeWall", "WallId"),
    ROW(51, "LeafQuad", "QuadId"),
    ROW(24, "TopLeft", "x", "y", "z"),
    ROW(25, "TopRight", "x", "y", "z"),
    ROW(26, "BottomRight", "x", "y", "z"),
    ROW(27, "BottomLeft", "x", "y", "z"),
    ROW(28, "Normal", "x", "y", "z"),
    ROW(22, "WindowCat", "SortOrder", "WindowCategoryId"),
    ROW(44, "PathNodeConnection", "StartId", "EndId", "x1", "z1", "x2", "z2", "Flags", "BaseX1", "BaseZ1",
        "BaseX2", "BaseZ2", "Distance"),
    ROW(50, "Leaf", "LeafId", "MinX", "MaxX", "MinZ", "MaxZ"),
    ROW(47, "BaseLocation", "Type"),
    ROW(11, "Quad", "QuadId", "Language", "Type", "ShortName", "StreetId", "StreetOrder", "ChainId",
        "BuildingId", "IsNew", "ReplacedQuadId", "IsTube", "Flags", "CentrePosX", "CentrePosY", "CentrePosZ",
        "Width", "Height", "RotationY", "RenderLayer", "OffsetCentrePosX", "OffsetCentrePosY",
        "OffsetCentrePosZ", "BuildingSequence"),
    ROW(110, "LayoutWall", "LayoutWallId", "LayoutOnly", "Language", "Type", "BuildingId", "Flags",
        "CentrePosX", "CentrePosY", "CentrePosZ", "Width", "Height", "RotationY", "RenderLayer",
        "OffsetCentrePosX", "OffsetCentrePosY", "OffsetCentrePosZ", "BuildingSequence"),
    ROW(107, "Layout", "LayoutId", "Version", "XMLVersion"),
    ROW(108, "CityLayout", "LayoutId", "MaxWalls", "MinLeafX", "MinLeafZ", "DistrictOffsetX",
        "DistrictOffsetZ", "DistrictSize", "DistrictOverlap", "NearClippingPlane", "FarClippingPlane",
        "FarClippingPlaneOverride", "FogStartDistance", "FogEndDistance", "DistanceOffWalls",
        "WelcomeScreenFlags"),
    ROW(109, "LayoutStreet", "LayoutStreetId"),
    ROW(12, "QuadLanguageData", "Language", "DisplayName", "StreetAddress", "SkinId", "TextureId",
        "ThumbnailSent", "UpdatePriority", "MapPriority", "LivePriority", "TUX", "TUY", "TVX", "TVY", "TextX",
        "TextY", "TextType", "RefreshOnReturn"),
    ROW(13, "Area", "href", "alt", "shape", "coords"),
    ROW(14, "Media", "URL", "SortOrder"),
    ROW(75, "QuadLocation", "QuadId", "Type"),
    ROW(77, "QuadContent", "ContentId", "QuadId", "Type", "BuildingId", "BuildingSequence", "StreetId",
        "StreetOrder", "Flags", "IsArrivalPoint", "Alterable", "RenderLayer", "RenderFlags", "OverrideFlags",
        "OffsetCentrePosX", "OffsetCentrePosY", "OffsetCentrePosZ", "CentrePosX", "CentrePosY", "CentrePosZ",
        "Width", "Height", "RotationX", "RotationY", "RotationZ"),
    ROW(23, "Location", "Id"),
    ROW(15, "Window", "TenantId"),
    ROW(36, "Skin", "SkinId", "URL", "Timestamp", "Width", "Height", "IsNew", "TextureId", "JPEGQuality",
        "MinPixelVariationLarge", "MinPixelVariationThumb"),
    ROW(16, "WindowLanguageData", "Language", "URL"),
    ROW(40, "PathNode", "Id", "PosX", "PosZ", "BuildingId", "BaseX", "BaseZ"),
    ROW(45, "Building", "BuildingId", "ShortName", "RotationX", "RotationY", "RotationZ", "PositionX",
        "PositionY", "PositionZ", "Flags", "ChangeLog", "IsNew"),
    ROW(18, "Scenery", "Type", "Flags"),
    ROW(46, "BuildingLanguageData", "Language", "DisplayName"),
    ROW(2, "CityLanguageData", "Language", "DisplayName", "Description"),
    ROW(3, "Street", "StreetId", "ShortName", "IsNew"),
    ROW(4, "StreetLanguageData", "Language", "DisplayName"),
    ROW(5, "WindowCategory", "WindowCategoryId", "ShortName"),
    ROW(6, "WindowCategoryLanguageData", "Language", "DisplayName", "SortOrder", "RGB"),
    ROW(7, "TransportMap", "DisplayName", "ShortName"),
    ROW(8, "ListData", "Type", "Timestamp"),
    ROW(9, "QuadList"),
    ROW(10, "DeleteQuad", "Id"),
    ROW(17, "Signage", "TenantId", "LinkId"),
    ROW(19, "Gateway", "DirectConnect", "SendingFrameId", "ReceivingFrameId", "SendingURL", "ReceivingURL"),
    ROW(20, "GatewayLanguageData", "Language"),
    ROW(21, "GatewayTarget", "Id", "DisplayName", "SortOrder", "TargetCityId", "Target", "TargetQuadId",
        "SkinId", "URL", "ShortName", "IsNew"),
    ROW(29, "Stats", "StartTimestamp", "MovingFrameRate", "StandingFrameRate", "Timestamp"),
    ROW(30, "Visit", "Id", "Timestamp", "EntryMode", "SourceCityId"),
    ROW(31, "WindowStats", "Id", "FreshnessCount", "UpdateCount", "UpdateTime", "PassCount"),
    ROW(32, "PageUpdateFailed", "FailType", "TimeBeforeFailure", "SimultaneousUpdateCount"),
    ROW(33, "ClickThrough", "Id", "ClickType", "ClickTime", "TimeSinceUpdate"),
    ROW(34, "SkinList"),
    ROW(35, "DeleteSkin", "Id"),
    ROW(37, "CitySkin", "Id"),
    ROW(38, "QuadSkin", "Id"),
    ROW(39, "PathNodeList", "Timestamp"),
    ROW(43, "PathNodeConnectionList"),
    ROW(48, "MapLabel", "SortOrder", "ObjectType", "ObjectId", "Type", "Flags", "CentrePosX", "CentrePosY",
        "Rotation", "Width", "Height", "DisplayName", "TextureId", "BoxRGB"),
    ROW(49, "LeafList", "LeafCount", "LeafSize"),
    ROW(84, "Object3D", "ObjectMeshType", "ObjectKeyID", "ObjectParentKeyID", "BoundingType",
        "BoundingCollidable", "LOD", "LODTime", "LODChange", "MinMachineSpec", "MaxMachineSpec", "MinVisDist",
        "LODStartDistance", "LODEndDistance", "LODStartVerts", "LODEndVerts", "FVF", "Transparency",
        "UseDither", "BackFaceClipping", "MEM", "OPT", "SHOW", "PosX", "PosY", "PosZ", "RotX", "RotY", "RotZ",
        "ScaleX", "ScaleY", "ScaleZ", "ObjectResourceID", "VertexShaderResourceID", "PixelShaderResourceID"),
    ROW(85, "TextureResourceList"),
    ROW(86, "TextureResource", "TextureResourceIndex", "TextureResourceID"),
    ROW(88, "Light", "PosX", "PosY", "PosZ", "ScaleX", "ScaleY", "ScaleZ", "DiffuseRed", "DiffuseGreen",
        "DiffuseBlue", "AmbientRed", "AmbientGreen", "AmbientBlue", "SpecularRed", "SpecularGreen",
        "SpecularBlue", "GlobalLight"),
    ROW(57, "Landmark", "SortOrder", "QuadId", "DisplayName"),
    ROW(58, "Tour", "SortOrder", "DelayTime", "DisplayName"),
    ROW(59, "TourQuad", "QuadId", "SortOrder"),
    ROW(60, "MyPlace", "Version", "Language"),
    ROW(61, "MyPlaceLabel", "SortOrder", "CityId", "DisplayName", "Flags", "URL"),
    ROW(62, "MyPlaceLabelList"),
    ROW(0, "City", "CityId", "Version", "Language", "Timestamp"),
    ROW(78, "LocationList", "Timestamp"),
    ROW(76, "ContentList", "Timestamp"),
    ROW(1, "CityData", "CityId", "Timestamp", "CityRefresh", "UniverseRefresh", "StatsFlags", "Language",
        "ShortName", "ParentCityId", "ParentArrivalPreference", "ParentQuadId", "DefaultQuadId",
        "ArrivalPreference", "ArriveAtNonDefaultGateway", "ArrivalPreferenceMandated", "Status", "CityType",
        "GatedType", "ChangeLog", "CheckpointInterval", "MaxDeltaCount", "MaxDeltaAge", "MaxCategories",
        "MaxExtraCategories", "MaxWindowCategories", "MaxQuads", "MaxExtraQuads", "MaxWindows",
        "MaxExtraWindows", "MaxSignages", "MaxExtraSignages", "MaxSceneries", "MaxExtraSceneries",
        "MaxGateways", "MaxExtraGateways", "MaxGatewayTargets", "MaxLiveQuads", "MaxExtraLiveQuads",
        "MaxExtraSkins", "MaxLandmarks", "MinMapLabels", "MaxMapLabels", "MinWindowWidth", "MaxWindowWidth",
        "DefaultWindowWidth", "MinWindowHeight", "MaxWindowHeight", "DefaultWindowHeight", "MinSignageWidth",
        "MaxSignageWidth", "DefaultSignageWidth", "MinSignageHeight", "MaxSignageHeight",
        "DefaultSignageHeight", "MinSceneryWidth", "MaxSceneryWidth", "DefaultSceneryWidth",
        "MinSceneryHeight", "MaxSceneryHeight", "DefaultSceneryHeight", "MinGatewayWidth", "MaxGatewayWidth",
        "DefaultGatewayWidth", "MinGatewayHeight", "MaxGatewayHeight", "DefaultGatewayHeight",
        "MinHorizontalSeparation", "MinSkinWidth", "MaxSkinWidth", "DefaultSkinWidth", "MinSkinHeight",
        "MaxSkinHeight", "DefaultSkinHeight", "DefaultImageHeight", "DefaultJPEGQuality", "SkinTimeout",
        "MipMapLevel", "MinSkinInterval", "MinPixelVariationLarge", "MaxPixelVariationLarge",
        "DefaultPixelVariationLarge", "MinPixelVariationThumb", "MaxPixelVariationThumb",
        "DefaultPixelVariationThumb", "MinLeafX", "MaxLeafX", "MinLeafZ", "MaxLeafZ", "DistrictOffsetX",
        "DistrictOffsetZ", "DistrictSize", "DistrictOverlap", "TimeInFocusBeforeGoingLive", "GenerateTimeout",
        "NearClippingPlane", "FarClippingPlane", "FarClippingPlaneOverride", "FogStartDistance",
        "FogEndDistance", "FogDensity", "FogRGB", "FloorRGB", "DistanceOffQuads", "LayoutTimeout",
        "LayoutMaxTimeout"),
    ROW(111, "History"),
    ROW(112, "HistoryItem", "SortOrder", "DisplayName", "Tooltip", "Type", "CityId", "URL", "IsAdult"),
    ROW(113, "HistoryQuad", "SortOrder", "DisplayName", "Tooltip", "QuadId"),
    ROW(52, "BuildingList"),
    ROW(53, "StreetList"),
    ROW(54, "WindowCategoryList"),
    ROW(55, "TextureMapping", "TUX", "TUY", "TVX", "TVY"),
    ROW(56, "MapLabelList"),
    ROW(116, "LastinArray"),
};

// Codes 0, 2 and 116 are used by the city table as well, with the same element names. The
// attributes of the first two differ: in CityLanguageData, "DisplayName" is at 2 in the city table
// but at 4 here, after "SortOrder" and "IsValid". A position learnt from one table must therefore
// not be used with the other. The City row here also carries limits for values that the city
// table's CityData row gives singly: "MinCityRefresh" and "MaxCityRefresh" here, "CityRefresh"
// there. The remaining codes, from 63 up, do not occur in the city table, so a number that looks
// free in one array may be taken in another.
XMLNameTableRow g_universe[] = {
    ROW(0, "City", "CityId", "ShortName", "BaseLanguage", "Status", "CityType", "GatedType",
        "SetMapCategories", "SetClickThroughs", "SetSendingURL", "SetSendingFrame", "SetReceivingURL",
        "SetReceivingFrame", "ParentCityId", "ParentArrivalPreference", "ArrivalPreference", "ParentQuadId",
        "LeafListId", "MaxCategories", "MaxExtraCategories", "MaxWindowCategories", "MaxQuads",
        "MaxExtraQuads", "MaxWindows", "MaxExtraWindows", "MaxSignages", "MaxExtraSignages", "MaxSceneries",
        "MaxExtraSceneries", "MaxGateways", "MaxExtraGateways", "MaxGatewayTargets", "MaxLiveQuads",
        "MaxExtraLiveQuads", "MaxExtraSkins", "MaxLandmarks", "MinMapLabels", "MaxMapLabels",
        "MinWindowWidth", "MaxWindowWidth", "DefaultWindowWidth", "MinWindowHeight", "MaxWindowHeight",
        "DefaultWindowHeight", "MinSignageWidth", "MaxSignageWidth", "DefaultSignageWidth",
        "MinSignageHeight", "MaxSignageHeight", "DefaultSignageHeight", "MinSceneryWidth", "MaxSceneryWidth",
        "DefaultSceneryWidth", "MinSceneryHeight", "MaxSceneryHeight", "DefaultSceneryHeight",
        "MinGatewayWidth", "MaxGatewayWidth", "DefaultGatewayWidth", "MinGatewayHeight", "MaxGatewayHeight",
        "DefaultGatewayHeight", "MinHorizontalSeparation", "MinSkinWidth", "MaxSkinWidth", "DefaultSkinWidth",
        "MinSkinHeight", "MaxSkinHeight", "DefaultSkinHeight", "MinCityRefresh", "MaxCityRefresh",
        "MinUniverseRefresh", "MaxUniverseRefresh", "MinDeltaQuantity", "MaxDeltaQuantity", "MinDeltaAge",
        "MaxDeltaAge", "MinCheckpointInterval", "MaxCheckpointInterval", "MinMipMapLevel", "MaxMipMapLevel",
        "MinSkinInterval", "MaxSkinInterval", "MinPixelVariationLarge", "MaxPixelVariationLarge",
        "MinPixelVariationThumb", "MaxPixelVariationThumb", "MaxLeafDiffX", "MaxLeafDiffZ", "MaxTours",
        "MinTourQuads", "MaxTourQuads", "URL", "PublicKey", "MinDistrictSize", "MaxDistrictSize",
        "MinDistrictOverlap", "MaxDistrictOverlap", "CityEntryDelay", "CityEntryDelaySelectionDistance",
        "CityEntryDelaySelectionRadius", "SetStartLocation"),
    ROW(2, "CityLanguageData", "Language", "SortOrder", "IsValid", "DisplayName", "Description", "Disclaimer",
        "WebViewRedirectURL"),
    ROW(63, "Universe", "ShortName", "Timestamp", "PublicKey", "CityRequestSummaryTimeout",
        "CityRequestActivityTimeout", "CityRequestTotalTimeout", "CityRequestAttempts", "FirstCityEntryDelay",
        "ThumbnailProcessingSleep", "ThumbnailProcessingPerSecond"),
    ROW(64, "UniverseLanguageData", "Language", "DisplayName", "DefaultCityId", "WebViewStartupURL"),
    ROW(65, "BrowserUpgrade", "MinVersion", "MaxVersion", "IsMandated"),
    ROW(66, "BrowserUpgradeLanguageData", "Language", "Message", "URL"),
    ROW(67, "LanguageDefinitionList"),
    ROW(68, "LanguageDefinition", "LanguageId", "Code"),
    ROW(70, "LanguageVersion", "Language", "Name"),
    ROW(71, "ReservedNameList"),
    ROW(72, "ReservedName", "Name"),
    ROW(73, "CityList"),
    ROW(74, "CityStat", "ObjectType"),
    ROW(89, "CityFolder", "FolderId", "IsAdult", "ParentFolderId", "Name"),
    ROW(90, "CityFolderLanguageData", "Language", "SortOrder", "DisplayName", "Description", "IsSeparator"),
    ROW(91, "CityEntry", "CityId"),
    ROW(92, "CityEntryLanguageData", "Language", "SortOrder", "IsSeparator"),
    ROW(93, "BookmarkFile"),
    ROW(98, "ResourceTypeList"),
    ROW(99, "ResourceType"),
    ROW(100, "ResourceFormatList"),
    ROW(101, "ResourceFormat"),
    ROW(102, "DriverCheck", "Manufacturer", "Name", "DriverVersion", "DeviceID", "ChipsetDriver", "OS",
        "ExitOnStart", "ExitOnInvalidate", "NoEnvironment"),
    ROW(103, "DriverCheckLanguageData", "Language", "Message", "URL"),
    ROW(104, "UniverseParams", "Name"),
    ROW(105, "Param", "Name", "Value"),
    ROW(106, "QuadOverride", "Domain", "Flags"),
    ROW(116, "LastinArray"),
};

// Area and Media repeat the city table's rows unchanged, but Object3D does not. Four names, "UID",
// "MDS", "ViewDistance" and "ViewAngle", come before the list that the city table has, so each
// shared attribute sits four places later: "ObjectMeshType" moves from 1 to 5 and "PosX" from 23
// to 27. A name added to the shared part of one Object3D row has to be added at the same place in
// the other to keep that distance of four.
XMLNameTableRow g_village[] = {
    ROW(80, "Content", "ContentHeight", "ContentWidth", "IsIndented", "QuadId", "URL", "ClickThroughURL",
        "DisplayName"),
    ROW(13, "Area", "href", "alt", "shape", "coords"),
    ROW(14, "Media", "URL", "SortOrder"),
    ROW(79, "Village", "TemplateCityId", "LanguageId", "DefaultQuadId", "DisplayName", "IsAdult", "UID",
        "RoomID", "Disclaimer"),
    ROW(114, "JukeBox", "Id"),
    ROW(115, "JukeBoxTrack", "URL", "SortOrder"),
    ROW(84, "Object3D", "UID", "MDS", "ViewDistance", "ViewAngle", "ObjectMeshType", "ObjectKeyID",
        "ObjectParentKeyID", "BoundingType", "BoundingCollidable", "LOD", "LODTime", "LODChange",
        "MinMachineSpec", "MaxMachineSpec", "MinVisDist", "LODStartDistance", "LODEndDistance",
        "LODStartVerts", "LODEndVerts", "FVF", "Transparency", "UseDither", "BackFaceClipping", "MEM", "OPT",
        "SHOW", "PosX", "PosY", "PosZ", "RotX", "RotY", "RotZ", "ScaleX", "ScaleY", "ScaleZ",
        "ObjectResourceID", "VertexShaderResourceID", "PixelShaderResourceID"),
    ROW(116, "LastinArray"),
};

// The JukeBox and JukeBoxTrack rows are copies of those in the village table. Arrays do not refer
// to each other, so an element allowed in two vocabularies needs a row in both, and a change to
// one copy has to be made in the other if they are to stay alike. The "URL" attribute is at 1 in
// URLCommand and JukeBoxTrack but at 2 in SelectQuad, where "QuadId" comes first.
XMLNameTableRow g_urlCommand[] = {
    ROW(94, "URLCommand", "URL", "TakeSelectQuadGroupTour", "GotoWebViewURL", "Message"),
    ROW(95, "SelectQuadGroup", "SelectQuadGroupId", "DisplayName", "SortOrder"),
    ROW(96, "SelectQuad", "QuadId", "URL", "DisplayName"),
    ROW(114, "JukeBox", "Id"),
    ROW(115, "JukeBoxTrack", "URL", "SortOrder"),
    ROW(116, "LastinArray"),
};

// The smallest form of a table: one element and the closing row. LastinArray ends each of the
// seven arrays, and its code, 116, is the highest in use, so new elements belong above that row
// and need a number that no other element has.
XMLNameTableRow g_userGroup[] = {
    ROW(97, "UserGroup", "IP", "Port", "GroupId"),
    ROW(116, "LastinArray"),
};

// Skin starts with the same ten attributes as in the city table, at the same positions, and adds
// five from "IsIndented" at 11 on. WindowCat has the same two attributes as there but in reverse
// order, so "SortOrder" is at 2 here and at 1 there. City has no attributes in this table.
// ContentChange repeats the whole list of QuadContentChange after two timestamps, which puts each
// shared name two places later: "QuadId" at 3 instead of 1 and "URL" at 7 instead of 5.
XMLNameTableRow g_contentChange[] = {
    ROW(36, "Skin", "SkinId", "URL", "Timestamp", "Width", "Height", "IsNew", "TextureId", "JPEGQuality",
        "MinPixelVariationLarge", "MinPixelVariationThumb", "IsIndented", "ContentWidth", "ContentHeight",
        "LayoutTimeout", "LayoutMaxTimeout"),
    ROW(81, "SkinNewTimestamp", "SkinId", "Timestamp"),
    ROW(82, "QuadContentChange", "QuadId", "SkinId", "DisplayName", "Description", "URL", "TUX", "TUY", "TVX",
        "TVY"),
    ROW(22, "WindowCat", "WindowCategoryId", "SortOrder"),
    ROW(0, "City"),
    ROW(83, "ContentChange", "Timestamp", "ContentListTimestamp", "QuadId", "SkinId", "DisplayName",
        "Description", "URL", "TUX", "TUY", "TVX", "TVY"),
    ROW(116, "LastinArray"),
};

// Code 69 falls between the universe table's LanguageDefinition (68) and LanguageVersion (70) but
// is not listed there, so this element is known only through its own table. "LanguageId" is at 1
// here as it is in LanguageDefinition.
XMLNameTableRow g_languageSave[] = {
    ROW(69, "LanguageDefinitionSave", "LanguageId"),
    ROW(116, "LastinArray"),
};

#undef ROW

}  // namespace

// Has to finish before other code looks up names in these tables, as it fills the hashes in the
// shared arrays and takes no lock itself while doing so. The order of the seven pairs has no
// bearing on the contents, since each pair touches one array and one id. A new vocabulary needs
// its array, an id of its own and both calls here.
void RegisterCityXmlNameTables() {
  // The id keeps the vocabularies apart: City occurs in three arrays with three attribute lists,
  // and the table id decides which of them applies.
  RegisterXMLNameTable(XMLNameTableId::City, g_city);
  // Works on the very array just registered and fills the part of each row that ROW left blank. An
  // array registered without this call would keep blank hashes.
  HashXMLNameTable(g_city);
  RegisterXMLNameTable(XMLNameTableId::Universe, g_universe);
  HashXMLNameTable(g_universe);
  RegisterXMLNameTable(XMLNameTableId::Village, g_village);
  HashXMLNameTable(g_village);
  RegisterXMLNameTable(XMLNameTableId::URLCommand, g_urlCommand);
  // JukeBox and JukeBoxTrack are hashed again here, because the village table's rows are separate
  // objects and their hashes do not carry over.
  HashXMLNameTable(g_urlCommand);
  RegisterXMLNameTable(XMLNameTableId::UserGroup, g_userGroup);
  HashXMLNameTable(g_userGroup);
  RegisterXMLNameTable(XMLNameTableId::ContentChange, g_contentChange);
  HashXMLNameTable(g_contentChange);
  RegisterXMLNameTable(XMLNameTableId::LanguageSave, g_languageSave);
  HashXMLNameTable(g_languageSave);
}
