# The o3 windows as a library, so the program and the window tests share them.
set(OZ_O3FORMS_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/PortMap.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PortTrouble.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SerialPort.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PortTester.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Cfg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CfgPort.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Monitors.cpp
  ${CMAKE_CURRENT_LIST_DIR}/O3Plots.cpp
  ${CMAKE_CURRENT_LIST_DIR}/O3Climatology.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PhaseWindows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FlightViewPanel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WindowDock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/O3main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SettingsLock.cpp
)
if(NOT TARGET oz_o3forms)
  add_library(oz_o3forms STATIC ${OZ_O3FORMS_SOURCES})
  set_target_properties(oz_o3forms PROPERTIES AUTOMOC ON)
  target_include_directories(oz_o3forms PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(oz_o3forms PUBLIC oz_acquisition oz_controls Qt6::Widgets Qt6::SerialPort)
  # The data folder (example tables) from the installed windows program.
  file(RELATIVE_PATH OZ_LIBEXEC_TO_DATA ${CMAKE_INSTALL_FULL_LIBEXECDIR}/ozonesounding
       ${CMAKE_INSTALL_FULL_DATADIR}/ozonesounding)
  target_compile_definitions(oz_o3forms PRIVATE OZ_LIBEXEC_TO_DATA="${OZ_LIBEXEC_TO_DATA}")
endif()
# The pictures run a simulated flight through the windows: only this target
# brings the simulator in, so the window library stays free of it.
if(NOT TARGET oz_o3screenshots)
  add_library(oz_o3screenshots STATIC ${CMAKE_CURRENT_LIST_DIR}/Screenshots.cpp)
  target_include_directories(oz_o3screenshots PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(oz_o3screenshots PUBLIC oz_o3forms oz_sondesim oz_sondesim_climatology)
endif()
