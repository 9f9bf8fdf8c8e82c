// Compiled into every engine library (platform, core, media, capture, export values, the
// settings layer of app). Qt Widgets defines QT_WIDGETS_LIB in every target it reaches, so
// a Widgets link that creeps into an engine library stops the build here.
#ifdef QT_WIDGETS_LIB
#error "an engine library links Qt Widgets; move the widget code up to a view library"
#endif
