#include "gui/draw/RGuiKeywordTables.h"

namespace {

constexpr const char* kColorizeAlgorithmNames[3] = {"Full brightness", "Linear brightness",
                                                    "Brightness only saturated"};
constexpr const char* kLeftCenterRightNames[3] = {"Left", "Center", "Right"};
constexpr const char* kTopCenterBottomNames[3] = {"Top", "Center", "Bottom"};
constexpr const char* kStandardColorNames[5] = {"text", "shape", "red", "green", "blue"};
constexpr const char* kThreeStateNames[3] = {"off", "on", "grayed"};
constexpr const char* kThreadPriorityNames[7] = {"Idle", "Lowest", "Low", "Normal", "High", "Highest", "Critical"};
constexpr const char* kStyleMetricNames[50] = {
    "XSpaceInRContent",        "YSpaceInRContent",        "XBorderInRContent",      "YBorderInRContent",
    "DefLayoutSpace",          "DefGridLayoutSpace",      "ScrollerLayoutSpace",    "LabelSpace",
    "DefaultListBoxItemHeight", "ListBoxItemCheckBoxSize", "DefaultTreeItemHeight", "TreeItemCheckBoxSize",
    "TabSetLeftSize",          "TabSetRightSize",         "TabSetOverlapSize",      "MenuBarLeftSize",
    "MenuBarRightSize",        "MenuBarOverlapSize",      "MaxStdIconSizeX",        "MaxStdIconSizeY",
    "MaxStdBitmapSizeX",       "MaxStdBitmapSizeY",       "HSplitterSize",          "VSplitterSize",
    "WindowBorderSizeX",       "WindowBorderSizeY",       "NoColor2ForTextAndShapes", "AutoColorInvertLimit",
    "AutoColorInvertPhysical", "BarMeterLineSize",        "BarMeterAlpha",          "BarMeterBackgroundAlpha",
    "BarMeterColorize",        "BarMeterMinLightness",    "SelectorGradient",       "SelectorAlpha",
    "ValueButtonAlpha",        "ValueButtonColorize",     "GraphGridAlpha",         "GraphGridSmallAlpha",
    "GraphUnitsAlpha",         "PointGraphAlpha",         "PointGraphAxisAlpha",    "UnitAlphaValueButton",
    "UnitAlphaSwitcher",       "UnitAlphaTracker",        "UnitAlphaProgressBar",   "UnitColorizeValueButton",
    "UnitColorizeSwitcher",    "UnitColorizeTracker"};

constexpr const char* kContentIconNames[139] = {
    "left", "right", "up", "down", "leftthin", "rightthin", "upthin", "downthin",
    "righttriangle", "lefttriangle", "uptriangle", "downtriangle", "add", "delete", "duplicate", "report",
    "list", "eye", "rotate-left", "rotate-right", "reorder", "sort", "sortdown", "minus",
    "mul", "div", "close", "maximize", "unmaximize", "minimize", "help", "collapse",
    "collapseh", "fullscreen", "showpopup", "load", "save", "saveas", "download", "upload",
    "export", "import", "directory", "directoryup", "drive", "ok", "cancel", "enable",
    "pencil", "selector", "eraser", "hand", "aim", "arrow", "undo", "redo",
    "snaphorizontal", "snapvertical", "grid", "fadeout", "fadein", "lock", "unlock", "clipboardcopy",
    "clipboardpaste", "play", "mute", "pause", "record", "start", "stop", "repeat",
    "rewindleft", "rewindright", "nextsong", "prevsong", "input", "sidechain", "output", "invertphase",
    "panic", "sound", "zoomin", "zoomout", "zoomdefault", "parallel", "serial", "swap",
    "feedback", "bullet1", "bullet2", "bullet3", "checkboxoff", "checkboxon", "checkboxgrayed", "www",
    "mail", "message", "phone", "video", "audio", "midi", "facebook", "twitter",
    "youtube", "thumbup", "thumbdown", "starfull", "starempty", "heartfull", "heartempty", "presets",
    "randomize", "process", "settings", "menu", "reset", "meters", "metervu", "analyse",
    "normalize", "search", "dragndrop", "keyboard", "tap", "eq", "graph", "clock",
    "layout", "morphing", "network", "link", "bypass", "user", "signal", "pin",
    "bell", "stepsequencer", "controlitem",
};
// The style element types of the control base, by ControlType.
constexpr const char* kControlTypeNames[25] = {
    "empty",       "nobackground", "window",        "panel",    "control",  "display",  "editor",
    "static",      "button",       "captionbutton", "checkbox", "tracker",  "vtracker", "rotator",
    "knob",        "hscrollbar",   "vscrollbar",    "edit",     "switcher", "value",    "selector",
    "progressbar", "tabset",       "menu",          "menubar"};
constexpr const char* kContentImageNames[5] = {"yes", "no", "notice", "question", "exclamation"};
constexpr const char* kContentFontNames[8] = {"normal", "bold", "italic", "small", "large1", "large2", "large3", "large4"};
// Slots 3 and 7 would be "left and right at once": they hold words no layout writes.
constexpr const char* kContentAlignmentNames[11] = {"center,center", "left,center", "right,center", "(3)",
                                                    "center,top",    "left,top",    "right,top",    "(7)",
                                                    "center,bottom", "left,bottom", "right,bottom"};

}  // namespace

const RKeywordTable<3>& GetColorizeAlgorithmKeywords()
{
    static const RKeywordTable<3> table(kColorizeAlgorithmNames);
    return table;
}

const RKeywordTable<3>& GetFontLayoutAlignmentKeywords()
{
    static const RKeywordTable<3> table(kLeftCenterRightNames);
    return table;
}

const RKeywordTable<3>& GetAlignmentKeywords()
{
    static const RKeywordTable<3> table(kLeftCenterRightNames, RKeywordMatch::AsciiCase);
    return table;
}

const RKeywordTable<3>& GetVerticalAlignmentKeywords()
{
    static const RKeywordTable<3> table(kTopCenterBottomNames, RKeywordMatch::AsciiCase);
    return table;
}

const RKeywordTable<3>& GetThreeStateKeywords()
{
    static const RKeywordTable<3> table(kThreeStateNames, RKeywordMatch::AsciiCase);
    return table;
}

const RKeywordTable<7>& GetThreadPriorityKeywords()
{
    static const RKeywordTable<7> table(kThreadPriorityNames, RKeywordMatch::AsciiCase);
    return table;
}

const RKeywordTable<5>& GetStandardColorKeywords()
{
    static const RKeywordTable<5> table(kStandardColorNames);
    return table;
}

const RKeywordTable<50>& GetStyleMetricKeywords()
{
    static const RKeywordTable<50> table(kStyleMetricNames);
    return table;
}

const RKeywordTable<139>& GetContentIconKeywords()
{
    static const RKeywordTable<139> table(kContentIconNames, RKeywordMatch::AsciiCase);
    return table;
}

const RKeywordTable<25>& GetControlTypeKeywords()
{
    static const RKeywordTable<25> table(kControlTypeNames, RKeywordMatch::AsciiCase);
    return table;
}

const RKeywordTable<5>& GetContentImageKeywords()
{
    static const RKeywordTable<5> table(kContentImageNames, RKeywordMatch::AsciiCase);
    return table;
}

const RKeywordTable<8>& GetContentFontKeywords()
{
    static const RKeywordTable<8> table(kContentFontNames, RKeywordMatch::AsciiCase);
    return table;
}

const RKeywordTable<11>& GetContentAlignmentKeywords()
{
    static const RKeywordTable<11> table(kContentAlignmentNames, RKeywordMatch::AsciiCase);
    return table;
}

// ---- The standard names and enumerations of the layout language

namespace {

constexpr const char* kStdCursorNames[16] = {"arrow", "wait",      "cross", "ibeam",   "link",
                                             "no",    "pen",       "eraser", "selection", "move",
                                             "size",  "arrowud",   "arrowlr", "hollow", nullptr,
                                             nullptr};
constexpr const char* kStdColorNames[5] = {"text", "shape", "red", "green", "blue"};
constexpr const char* kCaptionTypeNames[4] = {"none", "small", "normal", "large"};
constexpr const char* kModalResultNames[5] = {"none", "ok", "cancel", "yes", "no"};
constexpr const char* kLanguageNames[142] = {
    "Default",     "C",           "Abkhazian",     "Afan",        "Afar",          "Afrikaans",
    "Albanian",    "Amharic",     "Arabic",        "Armenian",    "Assamese",      "Aymara",
    "Azerbaijani", "Bashkir",     "Basque",        "Bengali",     "Bhutani",       "Bihari",
    "Bislama",     "Breton",      "Bulgarian",     "Burmese",     "Byelorussian",  "Cambodian",
    "Catalan",     "Chinese",     "Corsican",      "Croatian",    "Czech",         "Danish",
    "Dutch",       "English",     "Esperanto",     "Estonian",    "Faroese",       "Fiji",
    "Finnish",     "French",      "Frisian",       "Gaelic",      "Galician",      "Georgian",
    "German",      "Greek",       "Greenlandic",   "Guarani",     "Gujarati",      "Hausa",
    "Hebrew",      "Hindi",       "Hungarian",     "Icelandic",   "Indonesian",    "Interlingua",
    "Interlingue", "Inuktitut",   "Inupiak",       "Irish",       "Italian",       "Japanese",
    "Javanese",    "Kannada",     "Kashmiri",      "Kazakh",      "Kinyarwanda",   "Kirghiz",
    "Korean",      "Kurdish",     "Kurundi",       "Laothian",    "Latin",         "Latvian",
    "Lingala",     "Lithuanian",  "Macedonian",    "Malagasy",    "Malay",         "Malayalam",
    "Maltese",     "Maori",       "Marathi",       "Moldavian",   "Mongolian",     "Nauru",
    "Nepali",      "Norwegian",   "Occitan",       "Oriya",       "Pashto",        "Persian",
    "Polish",      "Portuguese",  "Punjabi",       "Quechua",     "RhaetoRomance", "Romanian",
    "Russian",     "Samoan",      "Sangho",        "Sanskrit",    "Serbian",       "SerboCroatian",
    "Sesotho",     "Setswana",    "Shona",         "Sindhi",      "Singhalese",    "Siswati",
    "Slovak",      "Slovenian",   "Somali",        "Spanish",     "Sundanese",     "Swahili",
    "Swedish",     "Tagalog",     "Tajik",         "Tamil",       "Tatar",         "Telugu",
    "Thai",        "Tibetan",     "Tigrinya",      "Tonga",       "Tsonga",        "Turkish",
    "Turkmen",     "Twi",         "Uigur",         "Ukrainian",   "Urdu",          "Uzbek",
    "Vietnamese",  "Volapuk",     "Welsh",         "Wolof",       "Xhosa",         "Yiddish",
    "Yoruba",      "Zhuang",      "Zulu",          "Nynorsk"};
constexpr const char* kCountryNames[241] = {
    "Default", "Afghanistan", "Albania", "Algeria", "AmericanSamoa", "Andorra", "Angola", "Anguilla",
    "Antarctica", "AntiguaAndBarbuda", "Argentina", "Armenia", "Aruba", "Australia", "Austria",
    "Azerbaijan", "Bahamas", "Bahrain", "Bangladesh", "Barbados", "Belarus", "Belgium", "Belize",
    "Benin", "Bermuda", "Bhutan", "Bolivia", "BosniaAndHerzegowina", "Botswana", "BouvetIsland",
    "Brazil", "BritishIndianOceanTerritory", "BruneiDarussalam", "Bulgaria", "BurkinaFaso",
    "Burundi", "Cambodia", "Cameroon", "Canada", "CapeVerde", "CaymanIslands",
    "CentralAfricanRepublic", "Chad", "Chile", "China", "ChristmasIsland", "CocosIslands",
    "Colombia", "Comoros", "DemocraticRepublicOfCongo", "PeoplesRepublicOfCongo", "CookIslands",
    "CostaRica", "IvoryCoast", "Croatia", "Cuba", "Cyprus", "CzechRepublic", "Denmark", "Djibouti",
    "Dominica", "DominicanRepublic", "EastTimor", "Ecuador", "Egypt", "ElSalvador",
    "EquatorialGuinea", "Eritrea", "Estonia", "Ethiopia", "FalklandIslands", "FaroeIslands", "Fiji",
    "Finland", "France", "MetropolitanFrance", "FrenchGuiana", "FrenchPolynesia",
    "FrenchSouthernTerritories", "Gabon", "Gambia", "Georgia", "Germany", "Ghana", "Gibraltar",
    "Greece", "Greenland", "Grenada", "Guadeloupe", "Guam", "Guatemala", "Guinea", "GuineaBissau",
    "Guyana", "Haiti", "HeardAndMcDonaldIslands", "Honduras", "HongKong", "Hungary", "Iceland",
    "India", "Indonesia", "Iran", "Iraq", "Ireland", "Israel", "Italy", "Jamaica", "Japan", "Jordan",
    "Kazakhstan", "Kenya", "Kiribati", "DemocraticRepublicOfKorea", "RepublicOfKorea", "Kuwait",
    "Kyrgyzstan", "Lao", "Latvia", "Lebanon", "Lesotho", "Liberia", "LibyanArabJamahiriya",
    "Liechtenstein", "Lithuania", "Luxembourg", "Macau", "Macedonia", "Madagascar", "Malawi",
    "Malaysia", "Maldives", "Mali", "Malta", "MarshallIslands", "Martinique", "Mauritania",
    "Mauritius", "Mayotte", "Mexico", "Micronesia", "Moldova", "Monaco", "Mongolia", "Montserrat",
    "Morocco", "Mozambique", "Myanmar", "Namibia", "Nauru", "Nepal", "Netherlands",
    "NetherlandsAntilles", "NewCaledonia", "NewZealand", "Nicaragua", "Niger", "Nigeria", "Niue",
    "NorfolkIsland", "NorthernMarianaIslands", "Norway", "Oman", "Pakistan", "Palau",
    "PalestinianTerritory", "Panama", "PapuaNewGuinea", "Paraguay", "Peru", "Philippines",
    "Pitcairn", "Poland", "Portugal", "PuertoRico", "Qatar", "Reunion", "Romania",
    "RussianFederation", "Rwanda", "SaintKittsAndNevis", "StLucia", "StVincentAndTheGrenadines",
    "Samoa", "SanMarino", "SaoTomeAndPrincipe", "SaudiArabia", "Senegal", "Seychelles",
    "SierraLeone", "Singapore", "Slovakia", "Slovenia", "SolomonIslands", "Somalia", "SouthAfrica",
    "SouthGeorgiaAndTheSouthSandwichIslands", "Spain", "SriLanka", "StHelena",
    "StPierreAndMiquelon", "Sudan", "Suriname", "SvalbardAndJanMayenIslands", "Swaziland", "Sweden",
    "Switzerland", "SyrianArabRepublic", "Taiwan", "Tajikistan", "Tanzania", "Thailand", "Togo",
    "Tokelau", "Tonga", "TrinidadAndTobago", "Tunisia", "Turkey", "Turkmenistan",
    "TurksAndCaicosIslands", "Tuvalu", "Uganda", "Ukraine", "UnitedArabEmirates", "UnitedKingdom",
    "UnitedStates", "UnitedStatesMinorOutlyingIslands", "Uruguay", "Uzbekistan", "Vanuatu",
    "VaticanCityState", "Venezuela", "VietNam", "BritishVirginIslands", "USVirginIslands",
    "WallisAndFutunaIslands", "WesternSahara", "Yemen", "Yugoslavia", "Zambia", "Zimbabwe"};

}  // namespace

const RKeywordTable<138>& GetStdIconKeywords()
{
    // The content icons without their last entry, which is the style's own.
    static const RKeywordTable<138> table(GetContentIconKeywords().GetNames(), 138, RKeywordMatch::AsciiCase);
    return table;
}

int32_t FindStdIconByName(RTextRef name)
{
    return GetStdIconKeywords().Find(name);
}

const RKeywordTable<16>& GetStdCursorKeywords()
{
    static const RKeywordTable<16> table(kStdCursorNames, RKeywordMatch::AsciiCase);
    return table;
}

const RKeywordTable<5>& GetStdColorKeywords()
{
    static const RKeywordTable<5> table(kStdColorNames, RKeywordMatch::AsciiCase);
    return table;
}

const RKeywordTable<4>& GetCaptionTypeKeywords()
{
    static const RKeywordTable<4> table(kCaptionTypeNames, RKeywordMatch::AsciiCase);
    return table;
}

const RKeywordTable<5>& GetModalResultKeywords()
{
    static const RKeywordTable<5> table(kModalResultNames, RKeywordMatch::AsciiCase);
    return table;
}

const RKeywordTable<142>& GetLanguageKeywords()
{
    static const RKeywordTable<142> table(kLanguageNames, RKeywordMatch::AsciiCase);
    return table;
}

const RKeywordTable<241>& GetCountryKeywords()
{
    static const RKeywordTable<241> table(kCountryNames, RKeywordMatch::AsciiCase);
    return table;
}
