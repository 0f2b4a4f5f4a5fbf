# The program's icon, rendered from its one drawing (res/de.zarvelo.Zarvelo.svg)
# at the sizes a platform shows it.
#
#   zarvelo_render_icon(<out_var> <folder> <size>...)
#
# renders <folder>/<size>x<size>/de.zarvelo.Zarvelo.png for each size, as
# the icon theme lays its folders out, and sets <out_var> to the pictures.
function(zarvelo_render_icon out_var folder)
    find_program(ZARVELO_RSVG_CONVERT rsvg-convert REQUIRED)
    set(drawing ${PROJECT_SOURCE_DIR}/res/de.zarvelo.Zarvelo.svg)
    set(pngs)
    foreach(size IN LISTS ARGN)
        set(sized ${folder}/${size}x${size})
        add_custom_command(OUTPUT ${sized}/de.zarvelo.Zarvelo.png
            COMMAND ${CMAKE_COMMAND} -E make_directory ${sized}
            COMMAND ${ZARVELO_RSVG_CONVERT} --width ${size} --height ${size} --output ${sized}/de.zarvelo.Zarvelo.png
                    ${drawing}
            DEPENDS ${drawing}
            VERBATIM)
        list(APPEND pngs ${sized}/de.zarvelo.Zarvelo.png)
    endforeach()
    set(${out_var} ${pngs} PARENT_SCOPE)
endfunction()
