# The Python module alone, for pip: pip install --no-build-isolation .
# (CMake builds it too, with the command and the library.)
from setuptools import Extension, setup

setup(
    name="cellsift",
    version="1.0",
    description="The tables of HTML pages, found in one streaming pass",
    package_dir={"": "python"},
    packages=["cellsift"],
    package_data={"cellsift": ["py.typed", "__init__.pyi"]},
    ext_modules=[
        Extension(
            "cellsift._cellsift",
            sources=["python/_cellsift.cpp"],
            include_dirs=["convert"],
            extra_compile_args=["-std=c++17", "-O2", "-pthread"],
        extra_link_args=["-pthread"],
            language="c++",
        )
    ],
    python_requires=">=3.8",
    # Beside CMake's build folder, not in it.
    options={"build": {"build_base": "build-python"}, "egg_info": {"egg_base": "build-python"}},
)
