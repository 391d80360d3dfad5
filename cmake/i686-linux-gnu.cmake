# 32-bit x86 build with the machine's g++ and Debian's 32-bit libraries
# (libc6-dev-i386, lib32stdc++-12-dev). Debian's g++-multilib would add only
# the asm/ include link below, and it cannot be installed beside the ARM cross
# compiler. Programs run under qemu-user, for machines whose kernel runs no
# 32-bit programs.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(ORB_M32_INCLUDE ${CMAKE_BINARY_DIR}/m32-include)
file(MAKE_DIRECTORY ${ORB_M32_INCLUDE})
file(CREATE_LINK /usr/include/x86_64-linux-gnu/asm ${ORB_M32_INCLUDE}/asm SYMBOLIC)
set(CMAKE_C_FLAGS_INIT "-m32 -isystem ${ORB_M32_INCLUDE}")
set(CMAKE_CXX_FLAGS_INIT "-m32 -isystem ${ORB_M32_INCLUDE}")
set(CMAKE_EXE_LINKER_FLAGS_INIT -m32)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-i386)
