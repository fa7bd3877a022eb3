# The programs' icon: the chip and its arrow, cut square out of the wizard's picture by
# ImageMagick's convert.
#   kav_program_icon(<output> <comment> <convert options, ending with where it writes>)
find_program(KAV_CONVERT convert REQUIRED)
set(kav_icon_picture ${CMAKE_SOURCE_DIR}/apps/windows/Wizard.bmp)

function(kav_program_icon output comment)
  get_filename_component(directory ${output} DIRECTORY)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${directory}
    COMMAND ${KAV_CONVERT} ${kav_icon_picture} -crop 143x143+0+28 +repage ${ARGN}
    DEPENDS ${kav_icon_picture}
    COMMENT ${comment}
    VERBATIM)
endfunction()
