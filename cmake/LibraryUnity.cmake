# The libraries' and tools' sources compiled in groups (unity builds), one translation unit per
# group, with the build's own flags: most of a source's compile time in these targets is parsing
# the same headers and generating the same inline code as its neighbours, which a group does
# once. Groups are named source by source (quarnel_unity_groups, cmake/TestCode.cmake), so that
# a source added later compiles on its own until it is put in a group, and a source whose speed
# is measured on its own (the traffic step, the host model and the plugin) stays out of them.
set(quarnel_unity_groups_quarnel_cli
  "Text.cpp Numbers.cpp OutputFile.cpp Termination.cpp ImageCheck.cpp")
# The simulator's core (the traffic step apart) and its program each in one group: their sources
# are small beside the headers they share.
set(quarnel_unity_groups_quarnel_simulator
  "Simulation.cpp TrafficLog.cpp KeyNames.cpp KeyRepeat.cpp CarName.cpp Trace.cpp TraceEvents.cpp
   Telemetry.cpp ViewScale.cpp Script.cpp SimulatorKeys.cpp SessionRecorder.cpp PluginSession.cpp
   PluginSet.cpp PluginReload.cpp FileWatch.cpp")
# The graphics in two groups, so that two jobs share them: Renderer.cpp and Plot.cpp each have a
# TColour of their own, SimulatorUi.cpp and StatusPanel.cpp a Print.
set(quarnel_unity_groups_quarnel_simulator_gfx
  "FontEngine.cpp RibbonView.cpp Layout.cpp Camera.cpp DrivenCar.cpp HelpPanel.cpp Renderer.cpp
   Display.cpp SdlKeyMap.cpp SimulatorUi.cpp"
  "Canvas.cpp StatusPanel.cpp RibbonPainter.cpp OverlayCheck.cpp FrameClock.cpp Replay.cpp
   ReplayBar.cpp Plot.cpp")
set(quarnel_unity_groups_quarnel-sim
  "Program.cpp ProgramOptions.cpp RunSummary.cpp main.cpp SimulatorRun.cpp RunOutputs.cpp")
# Audits.cpp and Model.cpp each have a file-local SameText of their own: in one group, the call
# in Model.cpp would see both.
set(quarnel_unity_groups_quarnel_validator
  "Audits.cpp Delivery.cpp Endings.cpp Events.cpp Shrink.cpp Stats.cpp Validation.cpp
   Violation.cpp"
  "Inject.cpp Matching.cpp Model.cpp Options.cpp Progress.cpp Report.cpp SequenceRun.cpp
   Session.cpp")
# RandomSequences.cpp and Workout.cpp each have a file-local kViews of their own.
set(quarnel_unity_groups_quarnel_validator_contract
  "Allocations.cpp CheckSupport.cpp Checks.cpp Coexistence.cpp CoexistenceCheck.cpp Contract.cpp
   HostFaultsCheck.cpp ModelCheck.cpp PaintState.cpp RandomSequences.cpp RandomSequencesCheck.cpp"
  "ContractHost.cpp ContractOptions.cpp EntryPointsCheck.cpp FinalisationCheck.cpp
   FrameCallsCheck.cpp ReloadCheck.cpp Report.cpp SharedTabCheck.cpp UnloadCheck.cpp Worker.cpp
   Workout.cpp")
set(quarnel_unity_libraries quarnel_cli quarnel_simulator quarnel_simulator_gfx quarnel-sim
  quarnel_validator quarnel_validator_contract)

function(quarnel_library_unity_groups)
  foreach(target IN LISTS quarnel_unity_libraries)
    if(TARGET ${target})
      quarnel_unity_groups(${target})
    endif()
  endforeach()
endfunction()
