#pragma once
// The families of built-in commands. Each family lives in its own source files and binds
// its handlers into the command table with one function; bindAllCommands calls them all.

namespace kestrel {

class CommandTable;

// "addcomment" and "Setstring" (variablecommands.cpp).
void bindVariableCommands(CommandTable& table);

// Spectrum management, arithmetic, reductions and files (commands_spectra.cpp).
void bindSpectrumCommands(CommandTable& table);
// Smoothing, stacking, conversion, appending, cropping, axes, Q remapping and 3D planes
// (commands_reshape.cpp).
void bindReshapeCommands(CommandTable& table);
// The acquisition, point, "delay" and "Settab" commands (commands_acquisition.cpp).
void bindAcquisitionCommands(CommandTable& table);
// "Fit" (commands_fit.cpp).
void bindFitCommands(CommandTable& table);

} // namespace kestrel
