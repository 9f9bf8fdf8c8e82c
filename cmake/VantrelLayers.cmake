# The allowed library graph: one row per library of ours (without the "vantrel_" prefix), from
# the bottom up, naming the libraries of ours it may link, PUBLIC or PRIVATE. A row only allows
# libraries of earlier rows, so links only run down. The configure fails on a link that is not
# here (cmake/VantrelLayerCheck.cmake); docs/architecture.md draws the same graph.
#
# A new link is a design decision: when it points down, add it to the row; when it would point
# up, move the shared piece down to a layer both sides can reach.
include(VantrelLayerCheck)
set(VANTREL_LAYERS_TABLE "${CMAKE_CURRENT_LIST_FILE}")

# The engine: no Qt Widgets anywhere in these.
vantrel_layer(core)
vantrel_layer(platform           core)
vantrel_layer(media              platform core)
vantrel_layer(app                platform core)
vantrel_layer(export_values      core app)
vantrel_layer(services_engine    platform app)
vantrel_layer(capture            platform core media export_values)
vantrel_layer(recording_settings core media capture)
vantrel_layer(editor_log)
vantrel_layer(screenshots_log)
vantrel_layer(timeline           platform export_values)
vantrel_layer(export_geometry    platform export_values timeline)
vantrel_layer(export_backdrop    platform export_values export_geometry)
vantrel_layer(export_gif         platform export_values)
vantrel_layer(editor_engine      platform core export_values timeline export_geometry
                                 export_backdrop editor_log)
vantrel_layer(export_engine      platform export_values timeline export_geometry export_gif
                                 editor_engine)
vantrel_layer(annotation_sticker)
vantrel_layer(annotation_model   core annotation_sticker screenshots_log)
vantrel_layer(library            platform core editor_log screenshots_log)
vantrel_layer(onboarding         platform core app)
vantrel_layer(tray_engine        platform core export_values screenshots_log annotation_model
                                 library)

# The shared user interface.
vantrel_layer(app_widgets        app)
vantrel_layer(ui_theme)
vantrel_layer(ui_catchers        platform)
vantrel_layer(ui_canvas          app_widgets ui_theme ui_catchers)

# The subsystems' windows and their models, then the program's top.
vantrel_layer(services           platform core app services_engine app_widgets onboarding)
vantrel_layer(library_panels     core app_widgets ui_theme library)
vantrel_layer(export_sheet       export_values app_widgets ui_theme timeline export_geometry)
vantrel_layer(editor             platform core export_values app services_engine recording_settings
                                 timeline editor_engine export_engine library editor_log)
vantrel_layer(editor_track       app_widgets ui_theme library editor)
vantrel_layer(editor_inspectors  app_widgets ui_theme editor)
vantrel_layer(editor_transport   app_widgets ui_theme editor)
vantrel_layer(editor_window      app app_widgets ui_catchers library library_panels export_sheet editor
                                 editor_track editor_inspectors editor_transport)
vantrel_layer(annotation_markup  app_widgets ui_theme ui_catchers ui_canvas annotation_model)
vantrel_layer(annotation_screen  app annotation_model annotation_markup)
vantrel_layer(recording          app services_engine app_widgets capture recording_settings)
vantrel_layer(screenshots        app services_engine app_widgets ui_theme capture screenshots_log
                                 library annotation_markup)
vantrel_layer(tray               app services_engine app_widgets ui_theme ui_catchers ui_canvas
                                 library library_panels editor_inspectors tray_engine
                                 annotation_markup screenshots)
vantrel_layer(settings           core export_values app app_widgets services annotation_screen
                                 recording screenshots)
vantrel_layer(shell              app app_widgets capture library services editor_window
                                 annotation_screen recording screenshots tray settings)
