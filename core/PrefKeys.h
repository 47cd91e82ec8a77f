#pragma once
// The names of the settings in the preference store (App::Prefs()), in one
// place. Each reader passes its own default where it reads; a name here is
// only the key, as the preference file stores it.
//
// Character arrays, so a name serves both std::string_view and const char*.

namespace PrefKey {

// The search and the walk.
inline constexpr char Logging[] = "logging";
inline constexpr char MaxItemCnt[] = "maxItemCnt";
inline constexpr char SearchTimeout[] = "searchTimeout";
inline constexpr char SearchFs[] = "searchfs";
inline constexpr char IgnoreHiddenVols[] = "IgnoreHiddenVols";
inline constexpr char RememberRecentSearches[] = "RememberRecentSearches";
inline constexpr char TitleFromFilename[] = "Title from filename";
inline constexpr char AvoidSparseBundleContents[] = "Avoid SparseBundle Contents";

// Preferences kept in memory by Config, and their migrations.
inline constexpr char AlternatingRowColor[] = "AlternatingRowColor";
inline constexpr char ShowCatalogChanges[] = "ShowCatalogChanges";
inline constexpr char PreferNSURL[] = "Prefer NSURL";
inline constexpr char UserID[] = "id";
inline constexpr char SpecialFolders[] = "SpecialFolders";
inline constexpr char BinaryUnits[] = "1k=1024";
inline constexpr char ListFontName[] = "List Font Name";
inline constexpr char ListFontSize[] = "List Font Size";
inline constexpr char NoCatSearch[] = "NoCatSearch";
inline constexpr char AutoRefreshRemoteItems[] = "AutoRefreshRemoteItems";

// The application.
inline constexpr char ExpertMode[] = "ExpertMode";
inline constexpr char ModeExpert[] = "Mode.Expert";
inline constexpr char WrittenByVersion[] = "WrittenByVersion";
inline constexpr char HadCrash[] = "HadCrash";
inline constexpr char CanRoot[] = "CanRoot";
inline constexpr char GenericIconsOnly[] = "GenericIconsOnly";
inline constexpr char CollectIconsOnNetworkVols[] = "CollectIconsOnNetworkVols";
inline constexpr char CollectorUsesTimer[] = "Collector uses timer";
inline constexpr char QuitWhenNoMoreWindows[] = "QuitWhenNoMoreWindows";
inline constexpr char LocalizationTestMode[] = "LocalizationTestMode";
inline constexpr char Animations[] = "Animations";
inline constexpr char AskToRate[] = "Ask to rate";
inline constexpr char NextRateMeReminder[] = "NextRateMeReminder";

// The hot key.
inline constexpr char HotkeyCode[] = "HotkeyCode";
inline constexpr char HotkeyModifiers[] = "HotkeyModifiers";
inline constexpr char HotkeyFinderOnly[] = "HotkeyFinderOnly";

// Fonts and sizes of the controls and lists.
inline constexpr char DefaultFontName[] = "Default Font Name";
inline constexpr char DefaultFontSize[] = "Default Font Size";
inline constexpr char SmallFontSize[] = "Small Font Size";
inline constexpr char InputFontSize[] = "Input Font Size";
inline constexpr char EnlargeInputHeight[] = "Enlarge Input Height";
inline constexpr char ListRowHeight[] = "List Row Height";
inline constexpr char ListIntermediateColor[] = "List Intermediate Color";

// The stems of the windows' own keys: a window's position is kept under
// "<stem>.top" and "<stem>.left", the n-th window's (n >= 2) under
// "<stem>-<n>.top" …
inline constexpr char FindWin[] = "FindWin";
inline constexpr char ResultsWin[] = "ResultsWin";

// The find window.
inline constexpr char AlwaysFindAll[] = "AlwaysFindAll";
inline constexpr char BeepWhenNothingFound[] = "Beep when nothing found";
inline constexpr char NotifyWhenNothingFound[] = "Notify when nothing found";
inline constexpr char NothingFoundSound[] = "Nothing found sound";
inline constexpr char RestartAppForRoot[] = "RestartAppForRoot";
inline constexpr char ResultsLimit[] = "Results Limit";
inline constexpr char ResultsLimitNetwork[] = "Results Limit Network";
inline constexpr char FindWinWidth[] = "FindWin.width";
inline constexpr char FallbackSearchPaths[] = "Fallback Search Paths";

// The results window.
inline constexpr char CalculateBundleSizes[] = "CalculateBundleSizes";
inline constexpr char ExpandAllFoldersInitially[] = "Expand all Folders initially";
inline constexpr char RefreshOnActivation[] = "Refresh on Activation";
inline constexpr char RestoreVisibilityChoices[] = "RestoreVisibilityChoices";
inline constexpr char ResultsWinHeight[] = "ResultsWin.height";
inline constexpr char ResultsWinWidth[] = "ResultsWin.width";
inline constexpr char ResultsWinPanel[] = "ResultsWin.panel";
inline constexpr char ResultsWinPanel2[] = "ResultsWin.panel2";
inline constexpr char ResultsWinSplitter[] = "ResultsWin.splitter";
inline constexpr char ResultsWinShowHidden[] = "ResultsWin.showHidden";
inline constexpr char ResultsWinShowPackages[] = "ResultsWin.showPackages";
inline constexpr char ResultsWinShowTrashed[] = "ResultsWin.showTrashed";
inline constexpr char ResultsWinShowTooltips[] = "ResultsWin.showTooltips";
// The column records of the three lists and the grid's settings.
inline constexpr char ResultsWinFlatList[] = "ResultsWin.flatList";
inline constexpr char ResultsWinTreeList[] = "ResultsWin.treeList";
inline constexpr char ResultsWinPathList[] = "ResultsWin.pathList";
inline constexpr char ResultsWinGridView[] = "ResultsWin.gridView";

// A search field's recent searches: this prefix followed by the field's
// autosave name.
inline constexpr char SearchFieldRecentsPrefix[] = "NSSearchField Recents ";

// News and update checks.
inline constexpr char PhoneHome[] = "PhoneHome";
inline constexpr char NewsBaseURL[] = "NewsBaseURL";
inline constexpr char NewsCheckCount[] = "NewsCheckCount";
inline constexpr char NewsCheckFreq[] = "NewsCheckFreq";
inline constexpr char NewsCheckLast[] = "NewsCheckLast";
inline constexpr char NewsCheckState[] = "NewsCheckState";
inline constexpr char DisableSparkle[] = "DisableSparkle";
inline constexpr char SUEnableAutomaticChecks[] = "SUEnableAutomaticChecks";
inline constexpr char SUFeedURL[] = "SUFeedURL";
inline constexpr char SUFeedURLOverride[] = "SUFeedURLOverride";
inline constexpr char SUIncludeBetas[] = "SUIncludeBetas";
inline constexpr char SULastCheckTime[] = "SULastCheckTime";
inline constexpr char SULastProfileSubmissionDate[] = "SULastProfileSubmissionDate";
inline constexpr char SUScheduledCheckInterval[] = "SUScheduledCheckInterval";
inline constexpr char SUSendProfileInfo[] = "SUSendProfileInfo";

}  // namespace PrefKey
