#pragma once
// The catalogue of operator commands that keyboard shortcuts can run, with their default chords. The ids
// are stored with the user's changed chords and exchanged with a sync partner, so they never change.
#include <string>
#include <string_view>
#include <vector>

namespace dorv {

struct ShortcutCommand {
    std::string id;                   // stable PascalCase id
    std::string group;                // heading of the shortcuts sheet; a group's rows are consecutive
    std::string label;                // what the command does, as the operator reads it
    std::vector<std::string> windows; // default chord texts off the Mac, the first one preferred for display
    std::vector<std::string> mac;     // default chord texts on the Mac ("Ctrl" stands for the Command key)
};

namespace ShortcutCommands {

// The 42 commands in catalogue order; built once, then immutable and readable from any thread.
const std::vector<ShortcutCommand> &all();
// The command with exactly this id (letter case counts), or null. Points into `all()`.
const ShortcutCommand *find(std::string_view id);

inline constexpr std::string_view take = "Take";
inline constexpr std::string_view cut = "Cut";
inline constexpr std::string_view stop = "Stop";
inline constexpr std::string_view pause = "Pause";
inline constexpr std::string_view fadeToBlack = "FadeToBlack";
inline constexpr std::string_view loop = "Loop";
inline constexpr std::string_view mute = "Mute";
inline constexpr std::string_view testTone = "TestTone";
inline constexpr std::string_view toggleOutput = "ToggleOutput";
inline constexpr std::string_view selectPrevious = "SelectPrevious";
inline constexpr std::string_view selectNext = "SelectNext";
inline constexpr std::string_view remove = "Remove";
inline constexpr std::string_view rename = "Rename";
inline constexpr std::string_view editClip = "EditClip";
inline constexpr std::string_view adjust = "Adjust";
inline constexpr std::string_view gridView = "GridView";
inline constexpr std::string_view timerToggle = "TimerToggle";
inline constexpr std::string_view timerReset = "TimerReset";
inline constexpr std::string_view timerVisible = "TimerVisible";
inline constexpr std::string_view record = "Record";
inline constexpr std::string_view stream = "Stream";
inline constexpr std::string_view newProject = "NewProject";
inline constexpr std::string_view openProject = "OpenProject";
inline constexpr std::string_view save = "Save";
inline constexpr std::string_view saveAs = "SaveAs";
inline constexpr std::string_view help = "Help";
inline constexpr std::string_view compositionColumn1 = "CompositionColumn1";
inline constexpr std::string_view compositionColumn2 = "CompositionColumn2";
inline constexpr std::string_view compositionColumn3 = "CompositionColumn3";
inline constexpr std::string_view compositionColumn4 = "CompositionColumn4";
inline constexpr std::string_view compositionColumn5 = "CompositionColumn5";
inline constexpr std::string_view compositionColumn6 = "CompositionColumn6";
inline constexpr std::string_view compositionColumn7 = "CompositionColumn7";
inline constexpr std::string_view compositionColumn8 = "CompositionColumn8";
inline constexpr std::string_view compositionColumn9 = "CompositionColumn9";
inline constexpr std::string_view compositionNextColumn = "CompositionNextColumn";
inline constexpr std::string_view compositionPreviousColumn = "CompositionPreviousColumn";
inline constexpr std::string_view compositionSelectLeft = "CompositionSelectLeft";
inline constexpr std::string_view compositionSelectRight = "CompositionSelectRight";
inline constexpr std::string_view compositionEjectLayer = "CompositionEjectLayer";
inline constexpr std::string_view undo = "Undo";
inline constexpr std::string_view redo = "Redo";

} // namespace ShortcutCommands
} // namespace dorv
