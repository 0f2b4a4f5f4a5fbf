# RC4's keystream loop is assembly on x86-64 (ciphers/rc4/rc4_x86_64.S); other
# hosts build the C++ loop. Shared by the main build and the fuzz build.
# A macro, not a function: enable_language() must run at file scope.
macro(zarvelo_add_rc4_assembly target root)
    # The file is x86-64 in the System V convention, its ELF directives kept
    # from PE objects: the target's processor, which a cross build's
    # toolchain names (amd64 is the BSDs' name); 64-bit pointers, which an
    # x32 or -m32 build on an x86-64 host lacks; and ELF or Windows' PE
    # objects (macOS's Mach-O would want its symbols named otherwise).
    if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|amd64|AMD64)$" AND CMAKE_SIZEOF_VOID_P EQUAL 8
       AND (CMAKE_EXECUTABLE_FORMAT STREQUAL "ELF" OR WIN32))
        enable_language(ASM)
        target_sources(${target} PRIVATE "${root}/ciphers/rc4/rc4_x86_64.S")
        target_compile_definitions(${target} PRIVATE ZARVELO_RC4_X86_64=1)
    endif()
endmacro()
