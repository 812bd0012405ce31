# Included by ui/CMakeLists.txt for the Qt implementation of the window framework.
target_link_libraries(quenlow_forms PRIVATE Qt6::Widgets)
