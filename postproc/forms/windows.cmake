# The quick-look page: drawn with Qt, apart from the engine, for the window's
# menu and for ozproc-windows --batch.
if(NOT TARGET oz_report)
  add_library(oz_report STATIC ${CMAKE_CURRENT_LIST_DIR}/QuickLookReport.cpp)
  target_include_directories(oz_report PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  find_package(PNG REQUIRED) # the page's image written a strip at a time
  target_link_libraries(oz_report PUBLIC oz_postproc Qt6::Widgets Qt6::PrintSupport QCustomPlotQt6::QCustomPlotQt6
                                         PNG::PNG)
endif()
# The ozproc windows as a library, so the program and the window tests share them.
if(NOT TARGET oz_ozprocforms)
  add_library(oz_ozprocforms STATIC
    ${CMAKE_CURRENT_LIST_DIR}/Main.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MainImport.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MainMenus.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MainOzonesondeTab.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MainPreferencesTab.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MainRadiosondeTab.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MainSettings.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MainSondeInputs.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MainStationTab.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MainSurfaceTab.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MainTotalTab.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PlotFrms.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WoudcDialog.cpp)
  set_target_properties(oz_ozprocforms PROPERTIES AUTOMOC ON)
  target_include_directories(oz_ozprocforms PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(oz_ozprocforms PUBLIC oz_postproc oz_controls oz_report Qt6::Widgets)
endif()
# The pictures load a simulated flight: only this target brings the simulator
# in, so the window library stays free of it.
if(NOT TARGET oz_ozprocscreenshots)
  add_library(oz_ozprocscreenshots STATIC ${CMAKE_CURRENT_LIST_DIR}/Screenshots.cpp)
  target_include_directories(oz_ozprocscreenshots PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(oz_ozprocscreenshots PUBLIC oz_ozprocforms oz_sondesim oz_sondesim_climatology)
endif()
